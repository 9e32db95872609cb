#pragma once
// The harness's single entry: parse the command line, then list or run.

#include <string>
#include <vector>

#include "harness/check_contract.h"

namespace harness {

// Returns normally (exit status 0) when the help was shown, a listing was
// written or a run had no failed check; otherwise ends the process with 101.
void harness_main(const std::vector<CheckEntry>& entries, const std::vector<std::string>& arguments);

}  // namespace harness
