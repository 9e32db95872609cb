/*
 * Turns check results and listed entries into text lines for the log file, and puts the log writer
 * beside the report. A finished check goes through result_word and run_log_line into a single
 * write, and a write error goes straight back to the caller. with_run_log decides whether a log
 * exists at all and which of the two writers comes first.
 */
#include "harness/run/run_log.h"

#include <utility>
#include <vector>

#include "harness/report/fan_out_writer.h"
#include "harness/report/report_numbers.h"

namespace harness {
namespace {

std::string result_word(const CheckDesc& desc, const CheckOutcome& outcome) {
  switch (outcome.kind) {
    case CheckOutcome::Kind::passed:
      return "ok";
    case CheckOutcome::Kind::failed:
      return "failed";
    case CheckOutcome::Kind::failed_with_message:
      return "failed: " + outcome.message;
    case CheckOutcome::Kind::ignored:
      // The reason comes from the description, since it belongs to the check; a failure's message
      // comes from the outcome.
      if (desc.ignore_message) return "ignored: " + *desc.ignore_message;
      return "ignored";
    case CheckOutcome::Kind::measured:
      return format_bench_line(outcome.bench);
    case CheckOutcome::Kind::time_limit_exceeded:
      return "failed (time limit exceeded)";
  }
  // Reached only when kind holds a value without a case above; such a result is logged as a
  // failure, never as ok.
  return "failed";
}

}  // namespace

std::string run_log_line(const CheckDesc& desc, const CheckOutcome& outcome,
                         std::optional<Duration> duration) {
  std::string line = result_word(desc, outcome);
  line += ' ';
  line += desc.name;
  // An untimed check has no suffix at all. A check named parse that passed in 0.25 s gives "ok
  // parse <0.250s>".
  if (duration) {
    line += " <";
    line += fixed_decimals(seconds_of(*duration), 3);
    line += "s>";
  }
  line += '\n';
  return line;
}

RunLogWriter::RunLogWriter(platform::OutputFile file) : file_(std::move(file)) {}

platform::Status RunLogWriter::list_entry(const CheckDesc& desc, std::string_view type_word) {
  std::string line(type_word);
  line += ' ';
  line += desc.name;
  line += '\n';
  return file_.write_all(line);
}

platform::Status RunLogWriter::check_finished(const CheckDesc& desc, const CheckOutcome& outcome,
                                              std::optional<Duration> duration,
                                              std::string_view /*output*/,
                                              const RunTally& /*tally*/) {
  return file_.write_all(run_log_line(desc, outcome, duration));
}

platform::Result<std::unique_ptr<ReportWriter>> with_run_log(
    std::unique_ptr<ReportWriter> report, const std::optional<std::string>& logfile,
    RunLogPlace place) {
  if (!logfile) return report;
  platform::Result<platform::OutputFile> file = platform::OutputFile::create(*logfile);
  // On this return the report writer, owned by the parameter, is destroyed too, so the caller
  // can't fall back on it.
  if (!file.ok()) return std::move(file).error();
  std::vector<std::unique_ptr<ReportWriter>> writers;
  writers.push_back(std::move(report));
  auto log = std::make_unique<RunLogWriter>(std::move(file).value());
  // The position in this list is what carries out `place`: the log goes to index 0 or after the
  // report.
  writers.insert(place == RunLogPlace::before_report ? writers.begin() : writers.end(),
                 std::move(log));
  return make_fan_out_writer(std::move(writers));
}

}  // namespace harness
