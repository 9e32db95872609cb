#pragma once
// Small text helpers: ASCII white space, trimming, and numbers as digits.

#include <cstdint>
#include <string>
#include <string_view>

namespace util {

// The white space of the C locale: space, tab, line feed, vertical tab,
// form feed and carriage return.
bool is_ascii_space(char c) noexcept;

// `text` without the ASCII white space at either end.
std::string_view trim(std::string_view text) noexcept;

// The digits of `value` in `base` (2 to 16), most significant first and
// without leading zeros ("0" for zero); letters in lower case unless
// `upper`.
std::string digits_in_base(std::uint64_t value, unsigned base, bool upper = false);

// Lower-case hexadecimal digits without leading zeros: 0x1B is "1b".
std::string hex_digits(std::uint64_t value);

}  // namespace util
