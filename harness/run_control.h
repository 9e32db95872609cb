#pragma once
// The harness's single entry: parse the command line, then list or run.

#include <cstddef>
#include <string>
#include <vector>

#include "harness/check_contract.h"
#include "harness/options.h"
#include "platform/error.h"

namespace harness {

// Gives the exit status for main to return: 0 when the help was shown, a
// listing was written or a run had no failed check; otherwise 101 (the
// command line's error status). A run cut short by an I/O error or by
// fail-fast ends the process with 101 at once instead: checks it left may
// still be running, and nothing may be torn down under them.
// `before_run`, when given, is called once a run is about to start, after
// the settings were read and before any report output (never for the help,
// a command-line error or a listing): for the program's own warnings.
[[nodiscard]] int harness_main(const std::vector<CheckEntry>& entries,
                               const std::vector<std::string>& arguments,
                               void (*before_run)() = nullptr);

// The listing mode: writer and run log, entries, counts.
platform::Status list_entries(const HarnessOptions& options,
                              const std::vector<CheckEntry>& entries);

// The run mode on `workers` workers: writer and run log, tally, the run;
// the verdict of end_run.
platform::Result<bool> run_entries(const HarnessOptions& options,
                                   const std::vector<CheckEntry>& entries, std::size_t workers);

}  // namespace harness
