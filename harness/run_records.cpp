#include "harness/run_records.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>

namespace harness {

CheckDesc CheckDesc::from(const CheckEntry& entry) {
  CheckDesc desc;
  desc.name = std::string(entry.name);
  desc.ignore = entry.ignore;
  if (entry.ignore_message) desc.ignore_message = std::string(*entry.ignore_message);
  desc.source_path = std::string(entry.source_path);
  desc.start_line = entry.start_line;
  desc.start_col = entry.start_col;
  desc.end_line = entry.end_line;
  desc.end_col = entry.end_col;
  desc.expected_failure = entry.expected_failure.mode;
  desc.expected_text = std::string(entry.expected_failure.text);
  desc.expect_build_failure = entry.expect_build_failure;
  desc.build_only = entry.build_only;
  desc.kind = entry.kind;
  desc.benchmark = entry.is_benchmark();
  return desc;
}

namespace {

// 128 bits, so that bytes × 1000 cannot wrap; both compilers of the build
// have the type.
// NOLINTNEXTLINE(modernize-use-using): the extension keyword takes no alias form
__extension__ typedef unsigned __int128 Wide;

// The median as the integer the throughput divides by: at least 1, and
// saturated instead of overflowing for absurdly long iterations.
std::uint64_t median_divisor(double median) noexcept {
  if (!(median >= 1.0)) return 1;  // also NaN
  constexpr double limit = 18446744073709551615.0;
  if (median >= limit) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(median);
}

}  // namespace

BenchSummary BenchSummary::from_samples(std::vector<double> ns_per_iter,
                                        std::uint64_t bytes_per_iter) {
  // A NaN would break the ordering the sort relies on.
  std::erase_if(ns_per_iter, [](double v) { return std::isnan(v); });
  BenchSummary s;
  if (ns_per_iter.empty()) return s;
  std::sort(ns_per_iter.begin(), ns_per_iter.end());
  const std::size_t n = ns_per_iter.size();
  s.min = ns_per_iter.front();
  s.max = ns_per_iter.back();
  s.median = n % 2 == 1 ? ns_per_iter[n / 2] : (ns_per_iter[n / 2 - 1] + ns_per_iter[n / 2]) / 2;
  for (double v : ns_per_iter) s.sum += v;
  if (bytes_per_iter != 0) {
    const Wide mb = static_cast<Wide>(bytes_per_iter) * 1000U / median_divisor(s.median);
    s.mb_per_second = mb > std::numeric_limits<std::uint64_t>::max()
                          ? std::numeric_limits<std::uint64_t>::max()
                          : static_cast<std::uint64_t>(mb);
  }
  return s;
}

Thresholds thresholds_for(const TimeLimits& limits, CheckKind kind) noexcept {
  switch (kind) {
    case CheckKind::unit:
      return limits.unit;
    case CheckKind::integration:
      return limits.integration;
    case CheckKind::doc:
      return limits.doc;
    case CheckKind::unknown:
      break;
  }
  return Thresholds{std::chrono::seconds(60), std::chrono::seconds(120)};
}

}  // namespace harness
