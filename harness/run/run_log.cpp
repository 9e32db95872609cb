/*
 * Builds the log text for one finished check by turning its outcome into words and then appending
 * the name and any duration; it only returns the string, and finish_check writes it.
 */
#include "harness/run/run_log.h"

#include "harness/report/report_numbers.h"

namespace harness {
namespace {

std::string result_word(const FinishedCheck& finished) {
  const CheckOutcome& outcome = finished.outcome;
  switch (outcome.kind) {
    case CheckOutcome::Kind::passed:
      return "ok";
    case CheckOutcome::Kind::failed:
      return "failed";
    case CheckOutcome::Kind::failed_with_message:
      return "failed: " + outcome.message;
    case CheckOutcome::Kind::ignored:
      if (finished.desc.ignore_message) return "ignored: " + *finished.desc.ignore_message;
      return "ignored";
    case CheckOutcome::Kind::measured:
      return format_bench_line(outcome.bench);
    case CheckOutcome::Kind::time_limit_exceeded:
      return "failed (time limit exceeded)";
  }
  return "failed";
}

}  // namespace

std::string run_log_line(const FinishedCheck& finished) {
  std::string line = result_word(finished);
  line += ' ';
  line += finished.desc.name;
  // An untimed check ends right after its name. A passed check "a::b" that took 1.5 seconds gives
  // "ok a::b <1.500s>".
  if (finished.duration) {
    line += " <";
    line += fixed_decimals(seconds_of(*finished.duration), 3);
    line += "s>";
  }
  line += '\n';
  return line;
}

}  // namespace harness
