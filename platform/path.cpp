// Path text operations that need no system call. Windows accepts both
// slashes as separators and knows drive letters and UNC prefixes.

#include <string>
#include <string_view>

#include "platform/fs.h"

namespace platform {
namespace {

constexpr bool is_separator(char c) noexcept {
#ifdef _WIN32
  return c == '\\' || c == '/';
#else
  return c == '/';
#endif
}

// Length of the root of `path`: "/" on POSIX; "C:\", "\\server\" or "\"
// on Windows. Zero for a relative path.
std::size_t root_length(std::string_view path) noexcept {
#ifdef _WIN32
  if (path.size() >= 2 && path[1] == ':') {
    return path.size() >= 3 && is_separator(path[2]) ? 3 : 2;
  }
#endif
  return !path.empty() && is_separator(path[0]) ? 1 : 0;
}

}  // namespace

std::string join_path(std::string_view base, std::string_view name) {
  std::string out;
  out.reserve(base.size() + 1 + name.size());
  out.append(base);
  if (!out.empty() && !is_separator(out.back())) out.push_back(path_separator);
  out.append(name);
  return out;
}

std::string_view file_name(std::string_view path) noexcept {
  const std::size_t root = root_length(path);
  std::size_t i = path.size();
  while (i > root && !is_separator(path[i - 1])) --i;
  return path.substr(i);
}

std::string_view parent_path(std::string_view path) noexcept {
  const std::size_t root = root_length(path);
  std::size_t i = path.size();
  while (i > root && !is_separator(path[i - 1])) --i;
  // Drop the separators between the parent and the last component, but
  // never the root's own.
  while (i > root && is_separator(path[i - 1])) --i;
  return path.substr(0, i);
}

bool is_absolute_path(std::string_view path) noexcept {
#ifdef _WIN32
  if (path.size() >= 2 && is_separator(path[0]) && is_separator(path[1])) return true;
  return path.size() >= 3 && path[1] == ':' && is_separator(path[2]);
#else
  return !path.empty() && path[0] == '/';
#endif
}

}  // namespace platform
