#pragma once
// Windows only: conversion between the program's UTF-8 strings and UTF-16.
//
// Text from the system is UTF-16 that may hold unpaired surrogates; it is
// kept as WTF-8 (an unpaired surrogate becomes its three-byte form) so that
// giving it back to the system restores the same UTF-16 exactly.

#include <string>
#include <string_view>

namespace platform::win32 {

// WTF-8 (and so UTF-8) to UTF-16. A byte that starts no well-formed
// sequence becomes U+FFFD.
std::wstring to_wide(std::string_view text);

// UTF-16 to WTF-8; unpaired surrogates are kept.
std::string from_wide(std::wstring_view wide);

// Whether `wide` holds a surrogate that is not part of a pair.
bool has_unpaired_surrogate(std::wstring_view wide) noexcept;

// Whether `text` holds a NUL byte, which no Win32 string can carry.
inline bool has_nul(std::string_view text) noexcept {
  return text.find('\0') != std::string_view::npos;
}

}  // namespace platform::win32
