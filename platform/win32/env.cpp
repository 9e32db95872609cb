// Windows only: the process environment, names compared without regard to case.
#include <windows.h>

#include <cstdint>

#include "platform/env.h"
#include "platform/win32/wide.h"

namespace platform {
namespace {

// Reads, lists and changes the process environment through the wide Windows calls, converting
// names and values to and from narrow strings. Lookups of a single variable go through raw_wide,
// which tells an unset variable from an empty one; env_raw, env_text and env_present differ in
// what they make of its answer. The listing functions walk the system's block of NUL-terminated
// entries up to the empty one that ends it. Name comparison handles ASCII directly and leaves
// other text to the system's case table.
bool is_ascii(std::string_view text) noexcept {
  for (char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

// Only a to z change, whatever the locale: 'a' (97) becomes 'A' (65).
char ascii_upper(char c) noexcept {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c;
}

// The system's own comparison of variable names: ordinal, ignoring case by
// its upper-case table.
bool wide_names_equal(std::wstring_view a, std::wstring_view b) noexcept {
  if (a.size() != b.size()) return false;
  // An empty view may hold a null pointer, so it is settled before the system call.
  if (a.empty()) return true;
  return CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(),
                              static_cast<int>(b.size()), TRUE) == CSTR_EQUAL;
}

// Empty when the variable is unset or the name cannot be looked up. A NUL inside the name would
// end it early at c_str() and find a different variable.
std::optional<std::wstring> raw_wide(std::string_view name) {
  if (name.empty() || win32::has_nul(name)) return std::nullopt;
  const std::wstring wide_name = win32::to_wide(name);
  std::wstring value(128, L'\0');
  for (;;) {
    // A result of 0 can also mean an empty value, so an old error code must not be mistaken for
    // this call's.
    SetLastError(ERROR_SUCCESS);
    const DWORD got =
        GetEnvironmentVariableW(wide_name.c_str(), value.data(), static_cast<DWORD>(value.size()));
    if (got == 0) {
      if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
      return std::wstring();
    }
    // On success the NUL is not counted: 127 units fit the first buffer, while 128 units return
    // 129 and take a second round.
    if (got < value.size()) {
      value.resize(got);
      return value;
    }
    value.resize(got);  // `got` counts the terminating NUL here
  }
}

}  // namespace

std::optional<std::string> env_raw(std::string_view name) {
  auto wide = raw_wide(name);
  if (!wide) return std::nullopt;
  return win32::from_wide(*wide);
}

std::optional<std::string> env_text(std::string_view name) {
  // Such a value has no exact narrow form, so it reads as absent here although env_present reports
  // it.
  auto wide = raw_wide(name);
  if (!wide || win32::has_unpaired_surrogate(*wide)) return std::nullopt;
  return win32::from_wide(*wide);
}

bool env_present(std::string_view name) {
  return raw_wide(name).has_value();
}

std::vector<std::pair<std::string, std::string>> env_list() {
  std::vector<std::pair<std::string, std::string>> out;
  wchar_t* block = GetEnvironmentStringsW();
  if (block == nullptr) return out;
  for (const wchar_t* entry = block; *entry != L'\0';) {
    const std::wstring_view text(entry);
    // Moves on before the checks, so that `continue` cannot stay on the same entry.
    entry += text.size() + 1;
    // Entries such as "=C:=C:\dir" hold the shell's per-drive directories,
    // not variables.
    if (text.front() == L'=') continue;
    // The first sign splits the entry: "A=b=c" gives the name "A" and the value "b=c".
    const std::size_t eq = text.find(L'=');
    if (eq == std::wstring_view::npos) continue;
    out.emplace_back(win32::from_wide(text.substr(0, eq)), win32::from_wide(text.substr(eq + 1)));
  }
  FreeEnvironmentStringsW(block);
  return out;
}

// Unlike env_list, keeps entries whole, including those that begin with "=".
std::vector<std::string> env_entries() {
  std::vector<std::string> out;
  wchar_t* block = GetEnvironmentStringsW();
  if (block == nullptr) return out;
  for (const wchar_t* entry = block; *entry != L'\0';) {
    const std::wstring_view text(entry);
    entry += text.size() + 1;
    out.push_back(win32::from_wide(text));
  }
  FreeEnvironmentStringsW(block);
  return out;
}

bool env_names_equal(std::string_view a, std::string_view b) noexcept {
  if (is_ascii(a) && is_ascii(b)) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
      if (ascii_upper(a[i]) != ascii_upper(b[i])) return false;
    }
    return true;
  }
  try {
    const std::wstring wide_a = win32::to_wide(a);
    const std::wstring wide_b = win32::to_wide(b);
    // Bytes that are no text all become U+FFFD; such names match only
    // byte for byte.
    if (win32::from_wide(wide_a) != a || win32::from_wide(wide_b) != b) return a == b;
    return wide_names_equal(wide_a, wide_b);
  } catch (...) {
    // A failed conversion counts as no match, since nothing may leave a noexcept function.
    return false;
  }
}

bool env_name_has_prefix(std::string_view name, std::string_view prefix) noexcept {
  if (is_ascii(prefix) && is_ascii(name)) {
    return name.size() >= prefix.size() && env_names_equal(name.substr(0, prefix.size()), prefix);
  }
  try {
    const std::wstring wide_name = win32::to_wide(name);
    const std::wstring wide_prefix = win32::to_wide(prefix);
    if (wide_name.size() < wide_prefix.size()) return false;
    return wide_names_equal(std::wstring_view(wide_name).substr(0, wide_prefix.size()),
                            wide_prefix);
  } catch (...) {
    return false;
  }
}

bool env_set(std::string_view name, std::string_view value) {
  // The search starts at 1 because the per-drive names such as "=C:" begin with the sign; "A=B" is
  // refused.
  if (name.empty() || name.find('=', 1) != std::string_view::npos || win32::has_nul(name) ||
      win32::has_nul(value)) {
    return false;
  }
  return SetEnvironmentVariableW(win32::to_wide(name).c_str(), win32::to_wide(value).c_str()) !=
         FALSE;
}

bool env_unset(std::string_view name) {
  if (name.empty() || win32::has_nul(name)) return false;
  const std::wstring wide_name = win32::to_wide(name);
  if (SetEnvironmentVariableW(wide_name.c_str(), nullptr) != FALSE) return true;
  // A variable that was not there to begin with counts as removed.
  return !raw_wide(name).has_value();
}

}  // namespace platform
