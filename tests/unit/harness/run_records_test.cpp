/*
 * Exercises three conversions: a registered entry into a self-contained description, raw benchmark
 * samples into summary figures, and a check kind into its time thresholds. Each test builds its
 * input by hand, calls the conversion directly and compares the result. The tests share no mutable
 * state, so their order does not matter.
 */
#include "harness/run_records.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace harness {
namespace {

using namespace std::chrono_literals;

// Stub whose address gives an entry a benchmark body; the benchmark flag is expected to follow
// from that alone.
CheckResult bench_body(Bencher&) {
  return CheckResult::success();
}

TEST(CheckDescFrom, CopiesEveryFieldAndOwnsItsTexts) {
  CheckDesc desc;
  {
    // Texts that die before the desc is used: the desc must hold copies.
    std::string name = "positional_mangled_body_rejected";
    std::string message = "needs a shell";
    std::string path = "checks\\intake_checks.cpp";
    std::string expected = "MSYS-mangled";
    CheckEntry entry;
    entry.name = name;
    entry.ignore = true;
    entry.ignore_message = std::string_view(message);
    entry.source_path = path;
    entry.start_line = 10;
    entry.start_col = 2;
    entry.end_line = 30;
    entry.end_col = 4;
    entry.expected_failure = FailureExpectation::with(expected);
    entry.expect_build_failure = true;
    entry.build_only = true;
    entry.kind = CheckKind::integration;
    desc = CheckDesc::from(entry);
    // Overwriting at the same length reuses each string's buffer, so a view kept in desc would now
    // read as x's instead of passing on leftover text once the scope ends.
    name.assign(name.size(), 'x');
    message.assign(message.size(), 'x');
    path.assign(path.size(), 'x');
    expected.assign(expected.size(), 'x');
  }
  EXPECT_EQ(desc.name, "positional_mangled_body_rejected");
  EXPECT_TRUE(desc.ignore);
  EXPECT_EQ(desc.ignore_message, "needs a shell");
  EXPECT_EQ(desc.source_path, "checks\\intake_checks.cpp");
  EXPECT_EQ(desc.start_line, 10u);
  EXPECT_EQ(desc.start_col, 2u);
  EXPECT_EQ(desc.end_line, 30u);
  EXPECT_EQ(desc.end_col, 4u);
  EXPECT_EQ(desc.expected_failure, FailureExpectation::Mode::with_text);
  EXPECT_EQ(desc.expected_text, "MSYS-mangled");
  EXPECT_TRUE(desc.expect_build_failure);
  EXPECT_TRUE(desc.build_only);
  EXPECT_EQ(desc.kind, CheckKind::integration);
  EXPECT_FALSE(desc.benchmark);
}

TEST(CheckDescFrom, DefaultsAndBenchmarks) {
  CheckEntry entry;
  entry.name = "plain";
  CheckDesc plain = CheckDesc::from(entry);
  EXPECT_FALSE(plain.ignore_message.has_value());
  EXPECT_EQ(plain.expected_failure, FailureExpectation::Mode::none);
  EXPECT_EQ(plain.kind, CheckKind::unknown);
  EXPECT_FALSE(plain.benchmark);

  // An empty ignore message is still a message.
  entry.ignore_message = std::string_view();
  // The entry is reused, so only the ignore message and the body differ from the plain case.
  entry.bench_body = bench_body;
  CheckDesc b = CheckDesc::from(entry);
  // An optional without a value never equals a string, so this also proves that the message is
  // present.
  EXPECT_EQ(b.ignore_message, "");
  EXPECT_TRUE(b.benchmark);
}

TEST(BenchSummaryFromSamples, Statistics) {
  struct Case {
    std::vector<double> samples;
    std::uint64_t bytes;
    double median, min, max;
    std::uint64_t mb;
  };
  // Samples come unsorted on purpose. An even count averages the middle two: 10, 20, 30, 40 gives
  // (20 + 30) / 2 = 25.
  const Case cases[] = {
      {{3, 1, 2}, 0, 2, 1, 3, 0},
      {{40, 10, 20, 30}, 0, 25, 10, 40, 0},
      // bytes × 1000 / median, integer division.
      {{10, 20}, 100, 15, 10, 20, 6666},
      {{1000}, 1 << 20, 1000, 1000, 1000, 1048576},
      // A median below one nanosecond divides by 1.
      {{0.5}, 7, 0.5, 0.5, 0.5, 7000},
      {{0.0}, 7, 0, 0, 0, 7000},
      // No samples: nothing to report.
      {{}, 100, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    BenchSummary s = BenchSummary::from_samples(c.samples, c.bytes);
    EXPECT_DOUBLE_EQ(s.median, c.median);
    EXPECT_DOUBLE_EQ(s.min, c.min);
    EXPECT_DOUBLE_EQ(s.max, c.max);
    // The deviation is the full spread, not a standard deviation: samples 3, 1, 2 give 3 - 1 = 2.
    EXPECT_DOUBLE_EQ(s.deviation(), c.max - c.min);
    EXPECT_EQ(s.mb_per_second, c.mb) << "median " << c.median;
  }
}

TEST(BenchSummaryFromSamples, HostileInputNeverWrapsOrCrashes) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // NaN has no place in a sort order, so such samples are dropped: 1, 3, 5 remain, with median 3.
  BenchSummary with_nan = BenchSummary::from_samples({nan, 5, nan, 1, 3}, 0);
  EXPECT_DOUBLE_EQ(with_nan.median, 3);
  EXPECT_DOUBLE_EQ(with_nan.min, 1);
  EXPECT_DOUBLE_EQ(with_nan.max, 5);

  // bytes × 1000 exceeds 64 bits: computed wide, not wrapped.
  const std::uint64_t huge = std::numeric_limits<std::uint64_t>::max();
  // The product needs more than 64 bits, but dividing by 2000 brings the quotient back into range.
  EXPECT_EQ(BenchSummary::from_samples({2000}, huge).mb_per_second, huge / 2);
  // Here even the quotient, huge × 1000, does not fit, so the result is clamped to the maximum.
  EXPECT_EQ(BenchSummary::from_samples({1}, huge).mb_per_second, huge) << "saturates";
  // This median is beyond any 64-bit integer; 1000 × 1000 divided by it truncates to 0.
  EXPECT_EQ(BenchSummary::from_samples({1e30}, 1000).mb_per_second, 0u);
}

TEST(ThresholdsFor, KindsTakeTheirLimitsUnknownIsFixed) {
  // All six limits differ, so a mixed-up kind or a swapped warn and critical value shows up.
  TimeLimits limits;
  limits.unit = {1ms, 2ms};
  limits.integration = {3ms, 4ms};
  limits.doc = {5ms, 6ms};
  EXPECT_EQ(thresholds_for(limits, CheckKind::unit).critical, 2ms);
  EXPECT_EQ(thresholds_for(limits, CheckKind::integration).warn, 3ms);
  EXPECT_EQ(thresholds_for(limits, CheckKind::integration).critical, 4ms);
  EXPECT_EQ(thresholds_for(limits, CheckKind::doc).warn, 5ms);
  // None of the limits set above is 60s or 120s, so these values cannot come from another kind.
  EXPECT_EQ(thresholds_for(limits, CheckKind::unknown).warn, 60s);
  EXPECT_EQ(thresholds_for(limits, CheckKind::unknown).critical, 120s);
}

}  // namespace
}  // namespace harness
