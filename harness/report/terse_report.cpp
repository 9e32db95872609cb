/*
 * Writes the compact report of a run: one coloured character for a passed or ignored check, a full
 * line for a failure or a benchmark. column_ counts the characters in the open row, and
 * finished_count_ gives the "finished/planned" figure that closes it, so both are brought up to
 * date before write_progress is called for a full row.
 */
#include "harness/report/console_report.h"

#include <string>
#include <utility>

#include "harness/report/report_numbers.h"
#include "harness/status_try.h"

namespace harness {

using platform::Result;
using platform::Status;

Status TerseWriter::check_finished(const CheckDesc& desc, const CheckOutcome& outcome,
                                   std::optional<Duration> /*duration*/,
                                   std::string_view /*output*/, const RunTally& /*tally*/) {
  switch (outcome.kind) {
    case CheckOutcome::Kind::passed:
      return write_short_result(".", colour::green);
    case CheckOutcome::Kind::ignored:
      return write_short_result("i", colour::yellow);
    case CheckOutcome::Kind::failed:
    case CheckOutcome::Kind::failed_with_message:
    case CheckOutcome::Kind::time_limit_exceeded:
      // Closes an open row so that the name starts on a line of its own. The failure is counted
      // only afterwards: after 5 passes out of 20 the row ends in " 5/20", and the next figure
      // includes the failure.
      if (column_ != 0) INTAKE_TRY(write_progress());
      ++finished_count_;
      INTAKE_TRY(out_.emit_plain(desc.name + " --- "));
      INTAKE_TRY(out_.emit_coloured("FAILED", colour::red));
      return out_.emit_plain("\n");
    case CheckOutcome::Kind::measured:
      if (settings_.parallel_run)
        INTAKE_TRY(out_.emit_plain(check_label(desc, settings_.name_width)));
      INTAKE_TRY(out_.emit_coloured("bench", colour::cyan));
      return out_.emit_plain(": " + format_bench_line(outcome.bench) + "\n");
  }
  return {};
}

Status TerseWriter::write_short_result(std::string_view text, unsigned colour) {
  INTAKE_TRY(out_.emit_coloured(text, colour));
  ++finished_count_;
  ++column_;
  // column_ is already increased here, so the 87th character closes the row; write_progress then
  // sets it back to 0.
  if (column_ % 88 == 87) return write_progress();
  return {};
}

Status TerseWriter::write_progress() {
  // The column restarts even if the write fails: the run ends either way.
  column_ = 0;
  return out_.emit_plain(" " + std::to_string(finished_count_) + "/" +
                         std::to_string(planned_count_) + "\n");
}

Result<bool> TerseWriter::end_run(const RunTally& tally) {
  if (settings_.show_output) INTAKE_TRY(write_section(out_, "successes", tally.passes));
  // Time-limit failures are counted in the summary but not listed here.
  if (tally.failed != 0) INTAKE_TRY(write_section(out_, "failures", tally.failures));
  INTAKE_TRY(write_summary(out_, tally));
  // The row shows just "i" for an ignored check, so a run of a single check also prints the
  // reason. The size is tested before the first element is read.
  if (planned_count_ == 1 && tally.ignores.size() == 1 && tally.ignores[0].desc.ignore_message) {
    const CheckDesc& only = tally.ignores[0].desc;
    // NOLINTNEXTLINE(bugprone-unchecked-optional-access): tested just above
    INTAKE_TRY(out_.emit_plain("test: " + only.name + ", ignore_message: " + *only.ignore_message +
                               "\n\n"));
  }
  return tally.failed == 0;
}

}  // namespace harness
