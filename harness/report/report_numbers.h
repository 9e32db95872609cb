#pragma once
// Numbers as the machine-readable reports write them.

#include <string>

#include "harness/run_records.h"

namespace harness {

// Whole seconds plus the remaining nanoseconds divided by 10^9.
double seconds_of(Duration duration) noexcept;

// The shortest decimal that reads back as the same double, in positional
// notation (never an exponent) and without a fraction part when whole:
// 2 -> "2", 1.25 -> "1.25", 1e-7 -> "0.0000001". A value that no report
// format can carry (infinite, NaN) is written "0".
std::string format_decimal(double value);

}  // namespace harness
