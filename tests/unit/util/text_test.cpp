/*
 * Runs tables of input and exact expected text through trim and the number writers, with the
 * weight on edge cases such as empty text, zero and the largest 64-bit value.
 */
#include "util/text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

namespace util {
namespace {

TEST(Trim, RemovesAsciiWhiteSpaceAtBothEndsOnly) {
  // The NUL case passes its length of 3, since a plain literal would end at its first NUL and test
  // only empty text.
  const struct {
    std::string_view text;
    std::string_view trimmed;
  } cases[] = {
      {"", ""},
      {" \t\n\v\f\r", ""},
      {"word", "word"},
      {" \t two words \r\n", "two words"},
      {"\vinner\tspace\fkept\v", "inner\tspace\fkept"},
      // No other byte counts as space: not NUL, not NBSP, not U+3000.
      {std::string_view("\0x\0", 3), std::string_view("\0x\0", 3)},
      {"\xC2\xA0x\xC2\xA0", "\xC2\xA0x\xC2\xA0"},
      {"\xE3\x80\x80x", "\xE3\x80\x80x"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(trim(c.text), c.trimmed) << '"' << c.text << '"';
  }
}

TEST(Digits, WriteNumbersWithoutLeadingZeros) {
  // Zero must still give one digit. The largest value needs 16 digits in base 16 and 20 in base
  // 10, and the upper flag shows only in digits above 9.
  const struct {
    std::uint64_t value;
    unsigned base;
    bool upper;
    std::string_view digits;
  } cases[] = {
      {0, 16, false, "0"},
      {0x1b, 16, false, "1b"},
      {0xfffe, 16, false, "fffe"},
      {0x10FFFF, 16, true, "10FFFF"},
      {std::numeric_limits<std::uint64_t>::max(), 16, false, "ffffffffffffffff"},
      {0, 10, false, "0"},
      {1234567890, 10, false, "1234567890"},
      {std::numeric_limits<std::uint64_t>::max(), 10, false, "18446744073709551615"},
      {8, 8, false, "10"},
      {5, 2, false, "101"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(digits_in_base(c.value, c.base, c.upper), c.digits) << c.value << " base " << c.base;
  }
  // The shorthand must agree with base 16 in lower case.
  EXPECT_EQ(hex_digits(0), "0");
  EXPECT_EQ(hex_digits(0xE0FFF), "e0fff");
}

}  // namespace
}  // namespace util
