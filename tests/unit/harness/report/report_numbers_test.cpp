/*
 * Checks the text and rounding behind the numbers in reports. Most tests walk a table of inputs
 * and expected strings; two compare against an outside judge over many values, std::from_chars for
 * format_decimal and printf for fixed_decimals. Durations pass through seconds_of first, so its
 * double result is what the two formatters are given. The benchmark tests cover the grouped
 * nanosecond figures and the whole line built from a BenchSummary.
 */
#include "harness/report/report_numbers.h"

#include <gtest/gtest.h>

#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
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
  // Negative zero loses its sign, and infinity and NaN come out as "0", so the result is plain
  // digits for any double. The 9007199254740993 literal is 2^53 + 1, which a double cannot hold,
  // so it is already 9007199254740992 before the call.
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

// The smallest subnormal is about 4.94e-324, and the single digit 5 is enough to read it back,
// hence 323 zeros before it. The largest double has 17 significant digits followed by 292 zeros,
// 309 in all.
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
    // Random bit patterns, unlike uniformly drawn values, spread over the whole exponent range,
    // subnormals included. The fixed seed repeats the same patterns on every run.
    const std::uint64_t bits = random();
    double value = 0;
    std::memcpy(&value, &bits, sizeof value);
    // Infinity and NaN are written as "0" and could not read back as themselves.
    if (!std::isfinite(value)) continue;
    const std::string text = format_decimal(value);
    ASSERT_EQ(text.find_first_of("eE"), std::string::npos) << text;
    double back = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), back);
    ASSERT_EQ(ec, std::errc()) << text;
    // Parsing must use up the whole text; from_chars would otherwise accept a valid prefix and
    // ignore what follows.
    ASSERT_EQ(end, text.data() + text.size()) << text;
    ASSERT_EQ(back, value == 0 ? 0.0 : value) << text;
  }
}

// Rounding looks at the stored binary value, not at the decimal literal. 0.125 and 0.375 are
// stored exactly, so they are true ties and go to the even digit, 0.12 and 0.38.
TEST(FixedDecimals, RoundsTheExactValue) {
  struct Case {
    double value;
    int decimals;
    const char* text;
  };
  const Case cases[] = {
      {0.005, 2, "0.01"},  // the double lies just above the tie
      {0.0049999, 2, "0.00"},
      {0.015, 2, "0.01"},  // the double lies just below the tie
      {0.125, 2, "0.12"},  // an exact tie goes to the even digit
      {0.375, 2, "0.38"},
      {0.0625, 3, "0.062"},
      {0.0005, 3, "0.001"},
      {2.5, 0, "2"},
      {3.5, 0, "4"},
      {999.9995, 3, "1000.000"},  // above the tie once stored, carried over
      {1.0005, 3, "1.000"},       // below it
      {1e9, 3, "1000000000.000"},
      {1e9, 2, "1000000000.00"},
      {9223372036.854775807, 3, "9223372036.855"},  // the longest duration there is
      {0, 3, "0.000"},
      {1234567890123.5, 0, "1234567890124"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(fixed_decimals(c.value, c.decimals), c.text) << c.value << " to " << c.decimals;
  }
}

// The run log and the console once wrote their seconds with printf; every
// duration must keep those bytes, ties included (multiples of 2^-8 ms).
TEST(FixedDecimals, SecondsMatchPrintfForEveryDuration) {
  const auto check = [](std::chrono::nanoseconds d) {
    const double seconds = seconds_of(d);
    for (const int decimals : {2, 3}) {
      char printed[64];
      std::snprintf(printed, sizeof printed, "%.*f", decimals, seconds);
      ASSERT_EQ(fixed_decimals(seconds, decimals), printed) << d.count() << " ns";
    }
  };
  // 160 steps make 62.5 ms, which is exactly 1/16 s and a tie at three decimals; 320 steps make
  // 0.125 s, a tie at two.
  for (std::int64_t ns = 0; ns <= 3'000'000'000; ns += 390'625) check(std::chrono::nanoseconds(ns));
  std::mt19937_64 random(99);
  // The shift clears the top bit, so the 64-bit value fits the signed nanosecond count and is not
  // negative.
  for (int i = 0; i < 20000; ++i) check(std::chrono::nanoseconds(random() >> 1));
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

// Grouping stops after three commas, so the leading group takes whatever is left: 5e12 gives
// 5000,000,000,000.00.
TEST(BenchLine, GroupThousands) {
  struct Case {
    double ns;
    std::string text;
  };
  const Case cases[] = {
      {1234567, "1,234,567.00"},
      {1000, "1,000.00"},
      {12.5, "12.50"},
      {0.25, "0.25"},
      {0, "0.00"},
      {999.994, "999.99"},
      {1001.5, "1,001.50"},
      {1000000.25, "1,000,000.25"},
      {1000000000, "1,000,000,000.00"},
      {5e12, "5000,000,000,000.00"},
      {1234567890123.5, "1234,567,890,123.50"},
  };
  for (const Case& c : cases) EXPECT_EQ(group_thousands(c.ns), c.text) << c.ns;
}

// The median is right-aligned to 14 characters, and a longer one pushes the line out. The figure
// in brackets is max minus min: 1236500 - 1233000 = 3500.
TEST(BenchLine, Format) {
  BenchSummary b;
  b.median = 1234567;
  b.min = 1233000;
  b.max = 1236500;
  EXPECT_EQ(format_bench_line(b), "  1,234,567.00 ns/iter (+/- 3,500.00)");
  b.mb_per_second = 42;
  EXPECT_EQ(format_bench_line(b), "  1,234,567.00 ns/iter (+/- 3,500.00) = 42 MB/s");
  // Clearing the summary also drops the throughput, so the MB/s part disappears again.
  b = {};
  b.median = 1234567890123;
  EXPECT_EQ(format_bench_line(b), "1234,567,890,123.00 ns/iter (+/- 0.00)") << "never cut";
  b.median = 12345678901.5;
  EXPECT_EQ(format_bench_line(b), "12,345,678,901.50 ns/iter (+/- 0.00)");
  b.median = 1.5;
  EXPECT_EQ(format_bench_line(b), "          1.50 ns/iter (+/- 0.00)");
}

}  // namespace
}  // namespace harness
