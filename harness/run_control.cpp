// Interim entry until the run control lands: runs every entry on a thread
// of its own and prints one line per check. To be replaced, not extended.
#include "harness/run_control.h"

#include <string>

#include "platform/process_info.h"
#include "platform/stdio.h"
#include "platform/thread.h"

namespace harness {

void harness_main(const std::vector<CheckEntry>& entries, const std::vector<std::string>&) {
  bool all_passed = true;
  for (const CheckEntry& entry : entries) {
    bool passed = false;
    auto thread = platform::spawn_thread(std::string(entry.name), std::size_t{2} << 20, [&] {
      if (entry.body == nullptr) return;
      try {
        passed = entry.body().passed;
      } catch (const CheckFailure&) {
        passed = false;
      }
    });
    if (!thread.ok()) platform::exit_now(101);
    thread->join();
    all_passed = all_passed && passed;
    (void)platform::write_stdout("test " + std::string(entry.name) + (passed ? " ... ok\n" : " ... FAILED\n"));
  }
  if (!all_passed) platform::exit_now(101);
}

}  // namespace harness
