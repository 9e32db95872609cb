#pragma once
// The run log (`--logfile`): one line per finished check.

#include <string>

#include "harness/run_records.h"

namespace harness {

// The run-log line of a finished check, line feed included: the result
// word, the name and, when the check was timed, " <seconds to 3 places>s".
std::string run_log_line(const FinishedCheck& finished);

}  // namespace harness
