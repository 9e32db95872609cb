/*
 * Holds parse_number to both outcomes: accepted text must give its exact value, and rejected text
 * must give the right reason, compared through the wording of number_error_text.
 */
#include "util/number.h"

#include <gtest/gtest.h>

#include <string>

namespace util {
namespace {

TEST(NumberRule, AcceptsAnOptionalPlusAndDigitsWithin64Bits) {
  struct Case {
    std::string text;
    std::uint64_t value;
  };
  for (const Case& c :
       {Case{"0", 0}, Case{"+4", 4}, Case{"007", 7}, Case{"18446744073709551615", UINT64_MAX},
        Case{"+18446744073709551615", UINT64_MAX}}) {
    const NumberResult r = parse_number(c.text);
    EXPECT_TRUE(r.ok) << c.text;
    EXPECT_EQ(r.value, c.value) << c.text;
  }
}

TEST(NumberRule, GivesTheReasonOfTheFirstFault) {
  struct Case {
    std::string text;
    std::string_view reason;
  };
  const std::string_view empty = "cannot parse integer from empty string";
  const std::string_view digit = "invalid digit found in string";
  const std::string_view large = "number too large to fit in target type";
  // The scan runs left to right, so the twenty nines overflow before the x is reached and the
  // reason is the size, not the digit. A lone sign is an invalid digit, not empty text. The last
  // case is a fullwidth digit one, which doesn't count as a digit.
  for (const Case& c : {Case{"", empty}, Case{"+", digit}, Case{"-", digit}, Case{"-1", digit},
                        Case{" 2", digit}, Case{"2 ", digit}, Case{"2x", digit}, Case{"++2", digit},
                        Case{"0x10", digit}, Case{"18446744073709551616", large},
                        Case{"99999999999999999999x", large}, Case{"\xEF\xBC\x91", digit}}) {
    const NumberResult r = parse_number(c.text);
    EXPECT_FALSE(r.ok) << c.text;
    EXPECT_EQ(number_error_text(r.error), c.reason) << c.text;
  }
}

}  // namespace
}  // namespace util
