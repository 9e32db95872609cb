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
void harness_main(const std::vector<CheckEntry>& entries,
                  const std::vector<std::string>& arguments);

// The listing mode: writer, run log, entries, counts.
platform::Status list_entries(const HarnessOptions& options,
                              const std::vector<CheckEntry>& entries);

// The run mode on `workers` workers: writer, run log, tally, the run; the
// verdict of end_run.
platform::Result<bool> run_entries(const HarnessOptions& options,
                                   const std::vector<CheckEntry>& entries, std::size_t workers);

}  // namespace harness
