#pragma once
// The harness's single entry: parse the command line, then list or run.

#include <cstddef>
#include <string>
#include <vector>

#include "harness/check_contract.h"
#include "harness/options.h"
#include "platform/error.h"

namespace harness {

// Returns normally (exit status 0) when the help was shown, a listing was
// written or a run had no failed check; otherwise ends the process with 101.
// `before_run`, when given, is called once a run is about to start, after
// the settings were read and before any report output (never for the help,
// a command-line error or a listing): for the program's own warnings.
void harness_main(const std::vector<CheckEntry>& entries, const std::vector<std::string>& arguments,
                  void (*before_run)() = nullptr);

// The listing mode: writer, run log, entries, counts.
platform::Status list_entries(const HarnessOptions& options,
                              const std::vector<CheckEntry>& entries);

// The run mode on `workers` workers: writer, run log, tally, the run; the
// verdict of end_run.
platform::Result<bool> run_entries(const HarnessOptions& options,
                                   const std::vector<CheckEntry>& entries, std::size_t workers);

}  // namespace harness
