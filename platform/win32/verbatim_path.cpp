// Windows only: paths in the verbatim form.
#include "platform/win32/verbatim_path.h"

#include <windows.h>

namespace platform::win32 {

// Resolves a path to absolute form through the system and puts the prefix on as plain text, so
// `as_verbatim` needs input that is absolute and not yet verbatim.
bool is_verbatim(const std::wstring& path) noexcept {
  return path.rfind(L"\\\\?\\", 0) == 0;
}

std::optional<std::wstring> full_path_of(const std::wstring& path) {
  const DWORD needed = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
  if (needed == 0) return std::nullopt;
  std::wstring full(needed, L'\0');
  const DWORD got = GetFullPathNameW(path.c_str(), needed, full.data(), nullptr);
  // A length that fits leaves out the terminator and stays below `needed`; otherwise the path grew
  // between the calls.
  if (got == 0 || got >= needed) return std::nullopt;
  full.resize(got);
  return full;
}

std::wstring as_verbatim(const std::wstring& full) {
  if (full.rfind(L"\\\\", 0) == 0) return L"\\\\?\\UNC\\" + full.substr(2);
  return L"\\\\?\\" + full;
}

}  // namespace platform::win32
