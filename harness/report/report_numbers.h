#pragma once
// Numbers as the reports and the run log write them: durations in seconds,
// fixed decimals, the machine-readable shortest form and the benchmark
// figures.

#include <string>

#include "harness/run_records.h"

namespace harness {

// Whole seconds plus the remaining nanoseconds divided by 10^9.
double seconds_of(Duration duration) noexcept;

// `value` rounded to `decimals` places in positional notation, as printf's
// "%.*f" writes it in the C locale (exact value, ties to even): 0.0625 at 3
// places gives "0.062", 1e9 at 3 gives "1000000000.000".
std::string fixed_decimals(double value, int decimals);

// The shortest decimal that reads back as the same double, in positional
// notation (never an exponent) and without a fraction part when whole:
// 2 -> "2", 1.25 -> "1.25", 1e-7 -> "0.0000001". A value that no report
// format can carry (infinite, NaN) is written "0".
std::string format_decimal(double value);

// Nanoseconds with "," between groups of three digits and two decimals:
// 1234567 gives "1,234,567.00", 0.25 gives "0.25".
std::string group_thousands(double ns);

// "<median, right-aligned to 14> ns/iter (+/- <max - min>)", then
// " = <n> MB/s" when the throughput is not 0.
std::string format_bench_line(const BenchSummary& bench);

}  // namespace harness
