/*
 * Works out the number of workers and their stack size from options, environment and hardware. The
 * two settings treat bad text differently: a bad CHECK_THREADS comes back as an error, while a bad
 * CHECK_MIN_STACK quietly falls back to the default.
 */
#include "harness/run/worker_count.h"

#include <limits>
#include <string_view>
#include <thread>

#include "platform/env.h"
#include "util/number.h"

namespace harness {

WorkerCount default_worker_count() {
  static constexpr std::string_view variable = "CHECK_THREADS";
  if (const auto value = platform::env_text(variable)) {
    const util::NumberResult n = util::parse_number(*value);
    // The upper bound matters where size_t is narrower than the parsed number: the cast below
    // would drop its high bits.
    if (!n.ok || n.value == 0 || n.value > std::numeric_limits<std::size_t>::max()) {
      return WorkerCountError{
          std::string(variable) + " is `" + *value + "`, should be a positive integer.",
          std::source_location::current()};
    }
    return static_cast<std::size_t>(n.value);
  }
  const unsigned processors = std::thread::hardware_concurrency();
  return std::size_t{processors == 0 ? 1 : processors};
}

WorkerCount worker_count(const HarnessOptions& options) {
  if (options.test_threads) return *options.test_threads;
  return default_worker_count();
}

std::size_t worker_stack_size() {
  constexpr std::size_t default_stack_size = std::size_t{2} << 20;
  static const std::size_t size = [] {
    const auto value = platform::env_text("CHECK_MIN_STACK");
    if (!value) return default_stack_size;
    const util::NumberResult n = util::parse_number(*value);
    // Zero is accepted here, unlike in CHECK_THREADS.
    if (!n.ok || n.value > std::numeric_limits<std::size_t>::max()) return default_stack_size;
    return static_cast<std::size_t>(n.value);
  }();
  return size;
}

}  // namespace harness
