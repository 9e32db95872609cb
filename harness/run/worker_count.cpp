#include "harness/run/worker_count.h"

#include <limits>
#include <string>
#include <thread>

#include "harness/check_contract.h"
#include "platform/env.h"
#include "util/number.h"

namespace harness {

std::size_t default_worker_count() {
  static constexpr std::string_view variable = "CHECK_THREADS";
  if (const auto value = platform::env_text(variable)) {
    const util::NumberResult n = util::parse_number(*value);
    if (!n.ok || n.value == 0 || n.value > std::numeric_limits<std::size_t>::max()) {
      fatal(std::string(variable) + " is `" + *value + "`, should be a positive integer.");
    }
    return static_cast<std::size_t>(n.value);
  }
  const unsigned processors = std::thread::hardware_concurrency();
  return processors == 0 ? 1 : processors;
}

std::size_t worker_count(const HarnessOptions& options) {
  return options.test_threads ? *options.test_threads : default_worker_count();
}

}  // namespace harness
