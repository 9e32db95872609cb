/*
 * Turns durations and measured values into report text without using the locale, so the decimal
 * separator is always a point. Two styles are offered: format_decimal gives the shortest digits
 * that read back as the same double, while fixed_decimals rounds to a chosen number of places. The
 * benchmark line is built on the second, through group_thousands. The functions share no state and
 * can be called in any order.
 */
#include "harness/report/report_numbers.h"

#include <charconv>
#include <cmath>
#include <cstddef>
#include <string_view>
#include <system_error>

namespace harness {

namespace {

std::string zero_filled(std::string text, std::size_t width) {
  if (text.size() < width) text.insert(0, width - text.size(), '0');
  return text;
}

}  // namespace

// The count is in nanoseconds: 1,500,000,000 gives 1 + 0.5. Division and remainder both truncate
// towards zero, so the two parts of a negative duration carry the same sign.
double seconds_of(Duration duration) noexcept {
  constexpr Duration::rep per_second = 1'000'000'000;
  const Duration::rep count = duration.count();
  // Whole seconds and the rest apart, so that no nanosecond is lost to the
  // double's precision before the seconds are added.
  // NOLINTNEXTLINE(bugprone-integer-division)
  return static_cast<double>(count / per_second) + static_cast<double>(count % per_second) / 1e9;
}

std::string fixed_decimals(double value, int decimals) {
  char buf[400];  // the longest double in fixed notation fits
  const auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, decimals);
  if (r.ec != std::errc()) return "?";
  // to_chars writes no terminating zero, so the end it returns sets the length.
  return std::string(buf, r.ptr);
}

std::string format_decimal(double value) {
  // Infinities and NaN have no decimal form and become "0", as does negative zero, which thus
  // loses its sign.
  if (!std::isfinite(value) || value == 0) return "0";

  // The scientific form has the shortest digits in a shape that is easy to
  // take apart: [-]d[.ddd]e(+|-)xx.
  char buffer[64];
  const auto [end, ec] =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
  if (ec != std::errc()) return "0";
  std::string_view text(buffer, static_cast<std::size_t>(end - buffer));

  std::string out;
  if (text.front() == '-') {
    out.push_back('-');
    text.remove_prefix(1);
  }
  const std::size_t e = text.find('e');
  std::string digits;
  for (const char c : text.substr(0, e)) {
    if (c != '.') digits.push_back(c);
  }
  std::string_view exponent_text = text.substr(e + 1);
  const bool negative_exponent = exponent_text.front() == '-';
  // from_chars would reject a leading plus, so the sign is taken off and applied afterwards.
  exponent_text.remove_prefix(1);  // the sign is always written
  int exponent = 0;
  std::from_chars(exponent_text.data(), exponent_text.data() + exponent_text.size(), exponent);
  if (negative_exponent) exponent = -exponent;

  // The value is 0.<digits> times 10^point.
  const long point = static_cast<long>(exponent) + 1;
  const auto digit_count = static_cast<long>(digits.size());
  // Three places for the point. 0.00125 is 1.25e-03: digits 125, point -2, giving "0." + "00" +
  // "125". 1500 is 1.5e+03: digits 15, point 4, so two zeros are appended. 12.5 has digits 125 and
  // point 2, so the point falls inside them.
  if (point <= 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-point), '0');
    out += digits;
  } else if (point >= digit_count) {
    out += digits;
    out.append(static_cast<std::size_t>(point - digit_count), '0');
  } else {
    out.append(digits, 0, static_cast<std::size_t>(point));
    out.push_back('.');
    out.append(digits, static_cast<std::size_t>(point));
  }
  return out;
}

std::string group_thousands(double ns) {
  std::string text;
  bool written = false;
  double n = ns;
  // 10^9, 10^6, 10^3, 10^0, exactly.
  constexpr double powers[] = {1e9, 1e6, 1e3, 1};
  for (double b : powers) {
    const bool last = b == 1;
    // Leading empty groups are skipped, but once one is written the rest must follow, zeros
    // included, and the last is always written. 1005.5 gives "1," and then 5.50 filled to six
    // characters, "005.50", so "1,005.50".
    if (last || written || n / b >= 1) {
      if (last) {
        text += written ? zero_filled(fixed_decimals(n / b, 2), 6) : fixed_decimals(n, 2);
      } else {
        const std::string whole = fixed_decimals(std::floor(n / b), 0);
        text += written ? zero_filled(whole, 3) : whole;
        text += ',';
      }
      written = true;
    }
    // Keeps what lies below this power for the smaller groups; a value smaller than the power
    // passes unchanged.
    n = std::fmod(n, b);
  }
  return text;
}

std::string format_bench_line(const BenchSummary& bench) {
  std::string median = group_thousands(bench.median);
  std::string line;
  // Right-aligns medians in 14 columns: "1,234,567.89" gets two spaces in front. A longer one is
  // kept whole and shifts the line.
  if (median.size() < 14) line.append(14 - median.size(), ' ');
  line += median;
  line += " ns/iter (+/- ";
  line += group_thousands(bench.deviation());
  line += ')';
  // Zero means there is no throughput to show, and the part is left out.
  if (bench.mb_per_second != 0) {
    line += " = ";
    line += std::to_string(bench.mb_per_second);
    line += " MB/s";
  }
  return line;
}

}  // namespace harness
