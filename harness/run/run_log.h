#pragma once
// The run log (`--logfile`): one line per finished check, or per listed
// entry. A writer of its own, told the events beside the report.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "harness/report_writer.h"
#include "harness/run_records.h"
#include "platform/error.h"
#include "platform/fs.h"

namespace harness {

// The run-log line of a finished check, line feed included: the result
// word, the name and, when the check was timed, " <seconds to 3 places>s".
std::string run_log_line(const CheckDesc& desc, const CheckOutcome& outcome,
                         std::optional<Duration> duration);

// Writes run_log_line for each finished check and "<type word> <name>" for
// each listed entry, to a file it owns; nothing for the other events.
class RunLogWriter final : public ReportWriter {
 public:
  explicit RunLogWriter(platform::OutputFile file);

  platform::Status list_entry(const CheckDesc& desc, std::string_view type_word) override;
  platform::Status check_finished(const CheckDesc& desc, const CheckOutcome& outcome,
                                  std::optional<Duration> duration, std::string_view output,
                                  const RunTally& tally) override;

 private:
  platform::OutputFile file_;
};

// Where the run log stands beside the report: a check's log line is
// written before the report shows the check, a listed entry's after the
// report has listed it.
enum class RunLogPlace { before_report, after_report };

// `report` alone without a log path; otherwise `report` and the run log at
// `logfile` (created, or truncated) behind one fan-out writer. The error
// is the log's creation error.
platform::Result<std::unique_ptr<ReportWriter>> with_run_log(
    std::unique_ptr<ReportWriter> report, const std::optional<std::string>& logfile,
    RunLogPlace place);

}  // namespace harness
