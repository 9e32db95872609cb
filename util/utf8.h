#pragma once
// UTF-8 validation and lossy decoding.

#include <cstddef>
#include <string>
#include <string_view>

namespace util {

// True when `bytes` is well-formed UTF-8 (no surrogates, no overlongs).
bool is_valid_utf8(std::string_view bytes) noexcept;

// Length of the longest prefix of `bytes` that is well-formed UTF-8.
std::size_t valid_utf8_prefix(std::string_view bytes) noexcept;

// Decodes UTF-8, replacing each ill-formed subsequence by one U+FFFD, by the
// substitution of maximal subparts. Valid input comes back unchanged.
std::string decode_lossy(std::string_view bytes);

// The same, handing the buffer over without a copy when it is already valid.
std::string decode_lossy(std::string&& bytes);

// Appends the UTF-8 form of a code point (no validation of the value).
void append_utf8(std::string& out, char32_t code_point);

}  // namespace util
