#include "harness/report/report_numbers.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>

namespace harness {
namespace {

TEST(FormatDecimal, WritesShortestPositionalForm) {
  struct Case {
    double value;
    const char* text;
  };
  const Case cases[] = {
      {2.0, "2"},
      {1.25, "1.25"},
      {0.0, "0"},
      {-0.0, "0"},
      {1e-7, "0.0000001"},
      {1e21, "1000000000000000000000"},
      {0.1, "0.1"},
      {0.412, "0.412"},
      {123456.789, "123456.789"},
      {1e-9, "0.000000001"},
      {100.0, "100"},
      {1.5e300 / 1e300, "1.5"},
      {-2.5, "-2.5"},
      {9007199254740993.0, "9007199254740992"},  // nearest double
      {std::numeric_limits<double>::infinity(), "0"},
      {std::numeric_limits<double>::quiet_NaN(), "0"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(format_decimal(c.value), c.text) << "value " << c.value;
  }
}

TEST(FormatDecimal, ExtremesStayPositional) {
  const std::string smallest = format_decimal(std::numeric_limits<double>::denorm_min());
  EXPECT_EQ(smallest, "0." + std::string(323, '0') + "5");
  const std::string largest = format_decimal(std::numeric_limits<double>::max());
  EXPECT_EQ(largest.size(), 309u);
  EXPECT_EQ(largest.substr(0, 17), "17976931348623157");
  EXPECT_EQ(largest.find_first_not_of('0', 17), std::string::npos);
}

// Every written form reads back as the same double and has no exponent.
TEST(FormatDecimal, RoundTripsRandomValues) {
  std::mt19937_64 random(12345);
  for (int i = 0; i < 20000; ++i) {
    const std::uint64_t bits = random();
    double value = 0;
    std::memcpy(&value, &bits, sizeof value);
    if (!std::isfinite(value)) continue;
    const std::string text = format_decimal(value);
    ASSERT_EQ(text.find_first_of("eE"), std::string::npos) << text;
    double back = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), back);
    ASSERT_EQ(ec, std::errc()) << text;
    ASSERT_EQ(end, text.data() + text.size()) << text;
    ASSERT_EQ(back, value == 0 ? 0.0 : value) << text;
  }
}

TEST(SecondsOf, WholeSecondsPlusNanoseconds) {
  using std::chrono::nanoseconds;
  EXPECT_EQ(format_decimal(seconds_of(nanoseconds(0))), "0");
  EXPECT_EQ(format_decimal(seconds_of(nanoseconds(2'000'000'000))), "2");
  EXPECT_EQ(format_decimal(seconds_of(nanoseconds(1'250'000'000))), "1.25");
  EXPECT_EQ(format_decimal(seconds_of(nanoseconds(1))), "0.000000001");
  EXPECT_EQ(format_decimal(seconds_of(nanoseconds(412'000'000))), "0.412");
  EXPECT_EQ(seconds_of(nanoseconds(1'000'000'001)), 1.0 + 1e-9);
  EXPECT_EQ(format_decimal(seconds_of(nanoseconds(1'000'000'001))), "1.000000001");
}

}  // namespace
}  // namespace harness
