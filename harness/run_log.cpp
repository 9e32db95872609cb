// The run-log line of a finished check.
#include <cmath>
#include <cstdio>
#include <string>

#include "harness/run_loop.h"

namespace harness {
namespace {

// Nanoseconds with "," between thousands and two decimals.
std::string group_thousands(double n) {
  std::string out;
  bool written = false;
  // Peels off one group per pass, from billions down to units, and leaves the remainder for the
  // next: 1234567.891 gives "1,", "234," and "567.89".
  for (int p : {9, 6, 3, 0}) {
    const double b = std::pow(10.0, p);
    // Empty leading groups are skipped, but the units are written even for 0, which gives "0.00".
    if (p == 0 || written || n / b >= 1.0) {
      char group[64];
      if (p == 0) {
        // The width of 6 counts the point and both decimals, so 1005.5 ends in "005.50" and reads
        // "1,005.50".
        std::snprintf(group, sizeof group, written ? "%06.2f" : "%.2f", n / b);
      } else {
        // Without the floor, "%.0f" would round 1999 up to "2" thousands while the remainder still
        // gave 999.
        std::snprintf(group, sizeof group, written ? "%03.0f" : "%.0f", std::floor(n / b));
      }
      out += group;
      if (p != 0) out += ',';
      written = true;
    }
    n = std::fmod(n, b);
  }
  return out;
}

std::string bench_line(const BenchSummary& bench) {
  std::string median = group_thousands(bench.median);
  // Pads on the left to 14 characters so that medians line up; a longer one stays whole.
  if (median.size() < 14) median.insert(0, 14 - median.size(), ' ');
  std::string line = median + " ns/iter (+/- " + group_thousands(bench.deviation()) + ")";
  if (bench.mb_per_second != 0) line += " = " + std::to_string(bench.mb_per_second) + " MB/s";
  return line;
}

std::string result_word(const FinishedCheck& finished) {
  const CheckOutcome& outcome = finished.outcome;
  switch (outcome.kind) {
    case CheckOutcome::Kind::passed: return "ok";
    case CheckOutcome::Kind::failed: return "failed";
    case CheckOutcome::Kind::failed_with_message: return "failed: " + outcome.message;
    case CheckOutcome::Kind::ignored:
      if (finished.desc.ignore_message) return "ignored: " + *finished.desc.ignore_message;
      return "ignored";
    case CheckOutcome::Kind::measured: return bench_line(outcome.bench);
    case CheckOutcome::Kind::time_limit_exceeded: return "failed (time limit exceeded)";
  }
  // Reached only by a value outside the enumeration, since each enumerator returns above.
  return "failed";
}

}  // namespace

std::string run_log_line(const FinishedCheck& finished) {
  std::string line = result_word(finished);
  line += ' ';
  line += finished.desc.name;
  if (finished.duration) {
    const auto ns = finished.duration->count();
    // Whole seconds and the rest are converted apart: 1'500'000'000 ns becomes 1 + 0.5 and prints
    // as <1.500s>.
    const double seconds = static_cast<double>(ns / 1'000'000'000) +
                           static_cast<double>(ns % 1'000'000'000) / 1e9;
    char text[64];
    std::snprintf(text, sizeof text, " <%.3fs>", seconds);
    line += text;
  }
  line += '\n';
  return line;
}

}  // namespace harness
