#pragma once
// Windows only: paths in the verbatim form ("\\?\C:\...", "\\?\UNC\..."),
// which the wide APIs take at any length and without rewriting.

#include <optional>
#include <string>

namespace platform::win32 {

// Whether `path` is in the verbatim form already.
bool is_verbatim(const std::wstring& path) noexcept;

// `path` made absolute against the current directory, as the system would
// resolve it; nothing when the system cannot say.
std::optional<std::wstring> full_path_of(const std::wstring& path);

// An absolute path (as full_path_of gives it) in the verbatim form.
std::wstring as_verbatim(const std::wstring& full);

}  // namespace platform::win32
