/*
 * Writes the readable report of a run, with one line for each check. A finished check adds its
 * result word, an optional run time and the line break; in a parallel run its label goes out at
 * that moment too. The sections and the summary wait for the end of the run and are built from the
 * tally, so the functions here keep no record of single checks.
 */
#include "harness/report/console_report.h"

#include <string>
#include <utility>

#include "harness/report/report_numbers.h"
#include "harness/status_try.h"

namespace harness {

using platform::Result;
using platform::Status;

namespace {

// Adds "s" for every count but 1, zero included: "0 tests", "1 test", "2 tests".
std::string plural(std::size_t n, std::string_view word) {
  std::string text = std::to_string(n);
  text += ' ';
  text += word;
  if (n != 1) text += 's';
  return text;
}

// " <1.234s>": the run time, coloured once it reaches the kind's warn or
// critical time.
Status write_time_suffix(ConsoleOutput& out, const TimeLimits& limits, CheckKind kind,
                         Duration duration) {
  const std::string suffix = " <" + fixed_decimals(seconds_of(duration), 3) + "s>";
  if (out.colour_on()) {
    const Thresholds thresholds = thresholds_for(limits, kind);
    // Critical is tested first: a time that reaches it has normally reached warn as well and would
    // otherwise come out yellow.
    if (duration >= thresholds.critical) return out.emit_coloured(suffix, colour::red);
    if (duration >= thresholds.warn) return out.emit_coloured(suffix, colour::yellow);
  }
  return out.emit_plain(suffix);
}

}  // namespace

Status PrettyWriter::end_listing(const ListingTally& tally) {
  // The line break sets the counts apart from the entries above; an empty listing goes straight to
  // "0 tests, 0 benchmarks".
  if (tally.checks != 0 || tally.benchmarks != 0) INTAKE_TRY(out_.emit_plain("\n"));
  return out_.emit_plain(plural(tally.checks, "test") + ", " +
                         plural(tally.benchmarks, "benchmark") + "\n");
}

Status PrettyWriter::check_finished(const CheckDesc& desc, const CheckOutcome& outcome,
                                    std::optional<Duration> duration, std::string_view /*output*/,
                                    const RunTally& /*tally*/) {
  if (settings_.parallel_run) INTAKE_TRY(out_.emit_plain(check_label(desc, settings_.name_width)));
  switch (outcome.kind) {
    case CheckOutcome::Kind::passed:
      INTAKE_TRY(out_.emit_coloured("ok", colour::green));
      break;
    case CheckOutcome::Kind::failed:
    case CheckOutcome::Kind::failed_with_message:
      INTAKE_TRY(out_.emit_coloured("FAILED", colour::red));
      break;
    case CheckOutcome::Kind::ignored:
      INTAKE_TRY(out_.emit_coloured(
          desc.ignore_message ? "ignored, " + *desc.ignore_message : std::string("ignored"),
          colour::yellow));
      break;
    case CheckOutcome::Kind::measured:
      INTAKE_TRY(out_.emit_coloured("bench", colour::cyan));
      INTAKE_TRY(out_.emit_plain(": " + format_bench_line(outcome.bench)));
      break;
    case CheckOutcome::Kind::time_limit_exceeded:
      INTAKE_TRY(out_.emit_coloured("FAILED (time limit exceeded)", colour::red));
      break;
  }
  // A check that comes without a duration gets no suffix, even when limits are set.
  if (settings_.time_limits && duration) {
    INTAKE_TRY(write_time_suffix(out_, *settings_.time_limits, desc.kind, *duration));
  }
  return out_.emit_plain("\n");
}

Result<bool> PrettyWriter::end_run(const RunTally& tally) {
  if (settings_.show_output) INTAKE_TRY(write_section(out_, "successes", tally.passes));
  if (tally.failed != 0) {
    if (!tally.failures.empty()) INTAKE_TRY(write_section(out_, "failures", tally.failures));
    // The failed count can come from time limits alone, so each list is tested by itself and no
    // heading stands over an empty one.
    if (!tally.time_failures.empty()) {
      INTAKE_TRY(write_section(out_, "failures (time limit exceeded)", tally.time_failures));
    }
  }
  INTAKE_TRY(write_summary(out_, tally));
  return tally.failed == 0;
}

}  // namespace harness
