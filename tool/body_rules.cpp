/*
 * Decides with plain ASCII tests whether a body or an id can be taken. is_msys_mangled checks the
 * drive prefix, then tries the text behind it against the install roots through starts_with_root;
 * the other two tests scan their text once. Nothing here keeps state or depends on the locale.
 */
#include "tool/body_rules.h"

#include <array>

namespace jov {
namespace {

bool is_separator(char c) noexcept {
  return c == '/' || c == '\\';
}

char lower(char c) noexcept {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool is_ascii_letter(char c) noexcept {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// Install roots below a drive, written with '/', compared without regard
// to case; a '/' matches either separator.
constexpr std::array<std::string_view, 7> install_roots = {
    "program files/git", "program files (x86)/git", "git", "msys64", "msys32", "cygwin64", "cygwin",
};

bool starts_with_root(std::string_view rest, std::string_view root) noexcept {
  if (rest.size() < root.size()) return false;
  for (std::size_t i = 0; i < root.size(); ++i) {
    if (root[i] == '/') {
      if (!is_separator(rest[i])) return false;
    } else if (lower(rest[i]) != root[i]) {
      // Only the text is lowered, so the entries of install_roots must be in lower case.
      return false;
    }
  }
  // The root must be a whole component: "C:/Gitlab" is not "C:/Git".
  return rest.size() == root.size() || is_separator(rest[root.size()]);
}

}  // namespace

bool is_msys_mangled(std::string_view body) noexcept {
  // The size test comes first to keep the three index reads in range. "C:/" passes here but leaves
  // an empty rest, which matches no root.
  if (body.size() < 3 || !is_ascii_letter(body[0]) || body[1] != ':' || !is_separator(body[2])) {
    return false;
  }
  const std::string_view rest = body.substr(3);
  for (std::string_view root : install_roots) {
    if (starts_with_root(rest, root)) return true;
  }
  return false;
}

bool has_content(std::string_view body) noexcept {
  for (char c : body) {
    if (c != ' ' && c != '\t' && c != '\n' && c != '\r' && c != '\v' && c != '\f') return true;
  }
  return false;
}

bool is_valid_id(std::string_view id) noexcept {
  // front() needs a character, so the empty test must stay on the left.
  if (id.empty() || id.front() == '.') return false;
  for (char c : id) {
    const bool ok =
        is_ascii_letter(c) || (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-';
    if (!ok) return false;
  }
  return true;
}

}  // namespace jov
