// Path text operations, the same on every platform but for which
// separators and roots the target knows: on Windows both `\` and `/`
// separate, and a path may start with a drive ("C:") or a UNC or device
// prefix ("\\server\share", "\\?\C:").
#include <cstddef>

#include "platform/fs.h"

namespace platform {
namespace {

#ifdef _WIN32
constexpr bool windows_paths = true;
#else
constexpr bool windows_paths = false;
#endif

bool is_separator(char c) noexcept {
  return c == '/' || (windows_paths && c == '\\');
}

bool is_drive_letter(char c) noexcept {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// End of the component that starts at `from`.
std::size_t component_end(std::string_view path, std::size_t from) noexcept {
  while (from < path.size() && !is_separator(path[from])) ++from;
  return from;
}

std::size_t skip_separator(std::string_view path, std::size_t at) noexcept {
  return at < path.size() && is_separator(path[at]) ? at + 1 : at;
}

// Length of the root of `path`: the prefix no component operation removes
// ("/", "C:", "C:\", "\\server\share\", "\\?\C:\", "\").
std::size_t root_length(std::string_view path) noexcept {
  if (!windows_paths) {
    std::size_t n = 0;
    while (n < path.size() && path[n] == '/') ++n;
    return n;
  }
  if (path.size() >= 2 && is_drive_letter(path[0]) && path[1] == ':') {
    return skip_separator(path, 2);
  }
  if (path.size() >= 2 && is_separator(path[0]) && is_separator(path[1])) {
    std::size_t at = 2;
    if (path.size() >= 4 && (path[2] == '?' || path[2] == '.') && is_separator(path[3])) {
      at = 4;  // verbatim or device prefix
      const std::string_view rest = path.substr(at);
      if (rest.size() >= 2 && is_drive_letter(rest[0]) && rest[1] == ':') {
        return skip_separator(path, at + 2);
      }
      if (rest.size() >= 3 && (rest.substr(0, 3) == "UNC" || rest.substr(0, 3) == "unc") &&
          (rest.size() == 3 || is_separator(rest[3]))) {
        at = skip_separator(path, at + 3);
      } else {
        return skip_separator(path, component_end(path, at));
      }
    }
    // server and share
    at = component_end(path, at);
    at = skip_separator(path, at);
    at = component_end(path, at);
    return skip_separator(path, at);
  }
  return is_separator(path.empty() ? '\0' : path[0]) ? 1 : 0;
}

// The path without separators at its end, the root kept whole.
std::size_t trimmed_end(std::string_view path, std::size_t root) noexcept {
  std::size_t end = path.size();
  while (end > root && is_separator(path[end - 1])) --end;
  return end;
}

}  // namespace

std::string join_path(std::string_view base, std::string_view name) {
  std::string out(base);
  const bool bare_drive =
      windows_paths && root_length(base) == base.size() && base.size() == 2 && base[1] == ':';
  if (!out.empty() && !is_separator(out.back()) && !bare_drive) out += path_separator;
  out += name;
  return out;
}

std::string_view file_name(std::string_view path) noexcept {
  const std::size_t root = root_length(path);
  const std::size_t end = trimmed_end(path, root);
  std::size_t start = end;
  while (start > root && !is_separator(path[start - 1])) --start;
  return path.substr(start, end - start);
}

std::string_view parent_path(std::string_view path) noexcept {
  const std::size_t root = root_length(path);
  std::size_t end = trimmed_end(path, root);
  if (end == root) return {};  // a root alone has no parent
  while (end > root && !is_separator(path[end - 1])) --end;
  while (end > root && is_separator(path[end - 1])) --end;
  return path.substr(0, end);
}

bool is_absolute_path(std::string_view path) noexcept {
  if (!windows_paths) return !path.empty() && path[0] == '/';
  if (path.size() >= 3 && is_drive_letter(path[0]) && path[1] == ':' && is_separator(path[2])) {
    return true;
  }
  return path.size() >= 2 && is_separator(path[0]) && is_separator(path[1]);
}

}  // namespace platform
