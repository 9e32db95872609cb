#include "harness/exec/bencher.h"

#include <algorithm>
#include <chrono>

namespace harness {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t sample_count = 50;
constexpr std::size_t min_samples = 5;
// A sample should last long enough that the clock's resolution is noise.
constexpr std::chrono::nanoseconds sample_target = std::chrono::milliseconds(1);
constexpr std::uint64_t max_batch = std::uint64_t{1} << 30;

double elapsed_ns(Clock::time_point from, Clock::time_point to) {
  return static_cast<double>(
      std::chrono::duration_cast<std::chrono::nanoseconds>(to - from).count());
}

// Pulls the outer 5 % at each end in to the 5th and 95th percentile, so
// that a stray interruption does not decide the spread.
void winsorize(std::vector<double>& samples) {
  if (samples.size() < 3) return;
  std::vector<double> sorted = samples;
  std::sort(sorted.begin(), sorted.end());
  const std::size_t last = sorted.size() - 1;
  const double lo = sorted[last * 5 / 100];
  const double hi = sorted[last * 95 / 100];
  for (double& s : samples) s = std::clamp(s, lo, hi);
}

}  // namespace

void Bencher::measure(Call call, void* context) {
  samples_.clear();
  if (mode_ == Mode::single_run) {
    call(context);
    return;
  }
  // Warm up and find a batch size whose run reaches the sample target.
  std::uint64_t batch = 1;
  for (;;) {
    const auto start = Clock::now();
    for (std::uint64_t i = 0; i < batch; ++i) call(context);
    const auto took = Clock::now() - start;
    if (took >= sample_target || batch >= max_batch) break;
    batch *= 2;
  }
  const auto began = Clock::now();
  for (std::size_t n = 0; n < sample_count; ++n) {
    const auto start = Clock::now();
    for (std::uint64_t i = 0; i < batch; ++i) call(context);
    const auto end = Clock::now();
    samples_.push_back(elapsed_ns(start, end) / static_cast<double>(batch));
    if (samples_.size() >= min_samples && end - began >= budget_) break;
  }
  winsorize(samples_);
}

BenchSummary Bencher::summary() const {
  if (samples_.empty()) return BenchSummary::from_samples({0.0}, bytes_);
  return BenchSummary::from_samples(samples_, bytes_);
}

}  // namespace harness
