// Feeds arbitrary argument vectors to the command-line parser. The input is
// split at NUL bytes into arguments (the first one is the program path); the
// first byte decides whether the development-only gate is open, so that both
// halves of the validation are reached.
//
// Run with standard output sent elsewhere: inputs that ask for the help
// print it. The threshold and seed variables stay unset, so no input may end
// the process; an exit is a finding.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "harness/cli/command_line.h"
#include "platform/env.h"
#include "util/utf8.h"

namespace {

std::vector<std::string> split_at_nul(std::string_view bytes) {
  std::vector<std::string> out;
  while (true) {
    const auto nul = bytes.find('\0');
    out.emplace_back(bytes.substr(0, nul));
    if (nul == std::string_view::npos) break;
    bytes.remove_prefix(nul + 1);
  }
  return out;
}

void require(bool condition) {
  if (!condition) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  for (const char* name : {"CHECK_NOCAPTURE", "CHECK_SHUFFLE", "CHECK_SHUFFLE_SEED",
                           "CHECK_TIME_UNIT", "CHECK_TIME_INTEGRATION", "CHECK_TIME_DOC"}) {
    platform::env_unset(name);
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast)
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  if ((data[0] & 1U) != 0) {
    platform::env_set("CHECK_BOOTSTRAP", "");
  } else {
    platform::env_unset("CHECK_BOOTSTRAP");
  }
  const auto arguments = split_at_nul(bytes.substr(1));
  const auto outcome = harness::parse_harness_options(arguments);
  if (!outcome.ok()) {
    require(!outcome.error().message().empty());
    require(util::is_valid_utf8(outcome.error().message()));
  } else if (!outcome->help_shown) {
    const auto& options = outcome->options;
    require(!options.test_threads || *options.test_threads != 0);
    require(options.run_checks || options.run_benchmarks);
    require(options.filters.size() + options.skip.size() < arguments.size());
  }
  return 0;
}
