// The three intake checks called straight from main, without the harness:
// no options, no selection, no capture, no report. Set between the limit
// and the whole checker, it tells the cost of the checks' own layers (the
// scratch home, the target command, the launch) from the harness's.
//
//   bench_checks_direct [--serial]
//
// By default each check runs on a thread of its own, all three at once;
// --serial calls them one after another on the main thread. This program
// does not lie beside the tool: set CHECK_TOOL_EXE_jov.
#include <array>
#include <cstddef>
#include <string>
#include <vector>

#include "checks/registry.h"
#include "harness/check_contract.h"
#include "platform/process_info.h"
#include "platform/program_entry.h"
#include "platform/thread.h"

namespace {

bool run_entry(const harness::CheckEntry& entry) {
  try {
    return entry.body().passed;
  } catch (const harness::CheckFailure&) {
    return false;
  }
}

int program(const std::vector<std::string>& arguments) {
  const bool serial = arguments.size() > 1 && arguments[1] == "--serial";
  std::array<bool, checks::registered_check_count> passed{};
  if (serial) {
    for (std::size_t i = 0; i < passed.size(); ++i)
      passed[i] = run_entry(*checks::check_registry[i]);
  } else {
    std::array<platform::Thread, checks::registered_check_count> threads;
    for (std::size_t i = 0; i < passed.size(); ++i) {
      const harness::CheckEntry& entry = *checks::check_registry[i];
      auto made = platform::spawn_thread(std::string(entry.name), std::size_t{2} << 20,
                                         [&passed, &entry, i] { passed[i] = run_entry(entry); });
      if (!made.ok()) return 2;
      threads[i] = std::move(made).value();
    }
    for (platform::Thread& t : threads) t.join();
  }
  for (const bool p : passed) {
    if (!p) return 1;
  }
  return 0;
}

}  // namespace

INTAKE_PROGRAM_ENTRY(program)
