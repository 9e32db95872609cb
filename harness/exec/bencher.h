#pragma once
// The measuring context a benchmark body receives. The body hands the code
// to measure to `iter`, which runs it many times and keeps the time per
// iteration of each sample; a benchmark run as a plain check gets a context
// that runs the code once and times nothing.

#include <chrono>
#include <cstdint>
#include <optional>
#include <type_traits>
#include <vector>

#include "harness/run_records.h"

namespace harness {

class Bencher {
 public:
  enum class Mode { measure, single_run };

  explicit Bencher(Mode mode = Mode::measure) : mode_(mode) {}

  // Runs `fn` repeatedly (once in single-run mode). A value it returns is
  // kept alive, so that the compiler cannot drop the work producing it.
  template <class F>
  void iter(F&& fn) {
    auto call = [](void* context) {
      F& f = *static_cast<std::remove_reference_t<F>*>(context);
      if constexpr (std::is_void_v<decltype(f())>) {
        f();
      } else {
        keep_alive(f());
      }
    };
    measure(call, const_cast<void*>(static_cast<const void*>(&fn)));
  }

  // Bytes one iteration processes; gives the throughput figure.
  void set_bytes(std::uint64_t bytes_per_iter) noexcept { bytes_ = bytes_per_iter; }

  // The statistics of what `iter` measured; a body that never called it
  // gets the summary of the single sample 0.
  BenchSummary summary() const;

  // Test seam: how long the samples of one `iter` may take together.
  void set_time_budget(std::chrono::nanoseconds budget) noexcept { budget_ = budget; }
  const std::vector<double>& samples() const noexcept { return samples_; }

 private:
  using Call = void (*)(void*);
  void measure(Call call, void* context);

  template <class T>
  static void keep_alive(const T& value) {
#if defined(__GNUC__) || defined(__clang__)
    asm volatile("" : : "r,m"(value) : "memory");
#else
    sink_ = &value;
#endif
  }
#if !(defined(__GNUC__) || defined(__clang__))
  static inline const volatile void* volatile sink_ = nullptr;
#endif

  Mode mode_;
  std::uint64_t bytes_ = 0;
  std::chrono::nanoseconds budget_ = std::chrono::seconds(3);
  std::vector<double> samples_;
};

}  // namespace harness
