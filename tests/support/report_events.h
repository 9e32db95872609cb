#pragma once
// The checks a report test hands a writer, and the tally kept the way the
// run loop keeps it. No GoogleTest here: the sample-report fixture program
// sends the same events.

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "harness/check_contract.h"
#include "harness/run_records.h"

namespace harness::testing {

// A check of the integration kind whose name stands on one line of
// checks\intake_checks.cpp, from column 1 to `end_col`.
inline CheckDesc integration_check(std::string name, std::size_t line = 12,
                                   std::size_t end_col = 40) {
  CheckDesc desc;
  desc.name = std::move(name);
  desc.source_path = "checks\\intake_checks.cpp";
  desc.start_line = line;
  desc.start_col = 1;
  desc.end_line = line;
  desc.end_col = end_col;
  desc.kind = CheckKind::integration;
  return desc;
}

// The three checks of this program, in the order a default run starts them.
inline std::vector<CheckDesc> intake_checks() {
  return {integration_check("message_file_body_accepted"),
          integration_check("positional_mangled_body_rejected"),
          integration_check("stdin_body_accepted")};
}

// Counts a finished check in the tally and keeps its output in the list of
// its outcome, also a passed check's (as with --show-output). A failure's
// message follows its output as a note.
inline void count_finished(RunTally& tally, const CheckDesc& desc, const CheckOutcome& outcome,
                           const std::string& output) {
  const auto keep = [&desc](std::size_t& count, std::vector<CheckWithOutput>& list,
                            std::string text) {
    ++count;
    list.push_back({desc, std::move(text)});
  };
  using Kind = CheckOutcome::Kind;
  switch (outcome.kind) {
    case Kind::passed:
      keep(tally.passed, tally.passes, output);
      break;
    case Kind::failed:
      keep(tally.failed, tally.failures, output);
      break;
    case Kind::failed_with_message:
      keep(tally.failed, tally.failures, output + "note: " + outcome.message);
      break;
    case Kind::ignored:
      keep(tally.ignored, tally.ignores, output);
      break;
    case Kind::measured:
      ++tally.measured;
      break;
    case Kind::time_limit_exceeded:
      keep(tally.failed, tally.time_failures, output);
      break;
  }
}

}  // namespace harness::testing
