#pragma once
// The worker side of the harness: starting one selected entry, running its
// body with its output captured, judging the ending and sending the result.

#include <cstddef>
#include <optional>

#include "harness/check_contract.h"
#include "harness/exec/result_queue.h"
#include "harness/options.h"
#include "harness/run_records.h"
#include "platform/thread.h"

namespace harness {

// A selected entry as the run loop carries it: the harness's own copy of
// the description and the body to call.
struct RunnableEntry {
  CheckDesc desc;
  CheckBody body = nullptr;
  BenchBody bench_body = nullptr;
  // A benchmark turned into a check: its body runs once, timed by nobody.
  bool single_run = false;

  static RunnableEntry from(const CheckEntry& entry);
  // Measured over many iterations on the main thread (not single-run).
  bool is_benchmark() const noexcept { return bench_body != nullptr && !single_run; }
};

// Ignored (or `force_ignore`): sends Ignored at once from the calling thread.
// A benchmark: runs to completion on the calling thread. A check: runs on a
// new thread named after it with a stack of `stack_size` bytes, whose handle
// is returned; when the system would block making one, the check runs on
// the calling thread instead. Any other failure to make a thread ends the
// process through `fatal`.
std::optional<platform::Thread> start_entry(const HarnessOptions& options, bool force_ignore,
                                            CheckId id, const RunnableEntry& entry,
                                            const ResultSender& sender, std::size_t stack_size);

// Runs one check body on the calling thread and sends its result: what
// start_entry's thread does.
void run_check(const HarnessOptions& options, CheckId id, const RunnableEntry& entry,
               const ResultSender& sender);

// Runs one benchmark on the calling thread and sends its result.
void run_benchmark(const HarnessOptions& options, CheckId id, const RunnableEntry& entry,
                   const ResultSender& sender);

}  // namespace harness
