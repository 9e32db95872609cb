#pragma once
// UTF-8 validation, lossy decoding, and reading and writing code points.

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

// The length of a first piece of `bytes` of at most `limit` bytes (the
// whole when it fits) such that decoding the pieces one after the other
// gives what decoding the whole gives: the piece ends before a byte that
// cannot continue a sequence, or after three continuation bytes in a row,
// which no sequence that began earlier has room for. Never 0 for
// non-empty bytes when `limit` is at least 4.
std::size_t lossy_piece_length(std::string_view bytes, std::size_t limit) noexcept;

// One code point of UTF-8 text and the bytes it takes.
struct CodePoint {
  char32_t value = 0;
  std::size_t length = 0;
};

// The code point at the start of non-empty well-formed UTF-8 text. The
// length comes from the lead byte and never runs past the end of `text`,
// so on other bytes it is still at least one byte, with some value.
CodePoint first_code_point(std::string_view text) noexcept;

// The number of code points in well-formed UTF-8 text: each byte that does
// not continue a sequence starts one.
std::size_t code_point_count(std::string_view text) noexcept;

// Appends the UTF-8 form of a code point. The value is not checked: a
// surrogate gets the three bytes of its generalised form, which is how
// text from Windows carries an unpaired one.
void append_utf8(std::string& out, char32_t code_point);

}  // namespace util
