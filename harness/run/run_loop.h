#pragma once
// The run and the listing on the main thread, against a given writer:
// events in their order, the tally, one worker or several, fail-fast, and
// the benchmarks after the checks.

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "harness/check_contract.h"
#include "harness/options.h"
#include "harness/report_writer.h"
#include "harness/run_records.h"
#include "platform/error.h"
#include "platform/thread.h"

namespace harness {

struct RunLoopSettings {
  // How long a check runs before it is announced as running long (with
  // several workers). Tests shorten it.
  std::chrono::nanoseconds long_run_notice_after = std::chrono::seconds(60);
};

// Whether the tally keeps a passed check's output: only a report that
// shows it (`--show-output`) reads it.
enum class PassedOutput { dropped, kept };
PassedOutput passed_output_of(const HarnessOptions& options) noexcept;

// A finished check: calls the writer's check_finished, then counts it in
// the tally. Its output is handed over to the tally, not copied.
platform::Status finish_check(FinishedCheck& finished, ReportWriter& writer, RunTally& tally,
                              PassedOutput passed_output);

// Waits for the check's thread (if any). A thread that failed after it had
// sent Passed turns the outcome into "panicked after reporting success".
void join_finished(FinishedCheck& finished, std::optional<platform::Thread>& thread);

// The run after the worker count, the writer (with the run log, if any)
// and the tally have been settled: selects, orders and runs the entries on `workers` workers,
// then calls end_run and gives its verdict. Any I/O error of the writer
// ends it at once with that error.
platform::Result<bool> run_with_writer(const HarnessOptions& options,
                                       const std::vector<CheckEntry>& entries, std::size_t workers,
                                       ReportWriter& writer, RunTally& tally,
                                       const RunLoopSettings& settings = {});

// The listing after the writer (with the run log, if any) has been made.
platform::Status list_with_writer(const HarnessOptions& options,
                                  const std::vector<CheckEntry>& entries, ReportWriter& writer,
                                  ListingTally& tally);

}  // namespace harness
