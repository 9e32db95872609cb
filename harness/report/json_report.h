#pragma once
// The JSON event stream: one line per operation, written as events arrive
// so that a consumer can follow the run line by line.

#include <memory>
#include <string>
#include <string_view>

#include "harness/report/report_settings.h"
#include "harness/report/report_sink.h"
#include "harness/report_writer.h"
#include "harness/run_records.h"

namespace harness {

// The content of a JSON string for a UTF-8 text. Works byte by byte, so
// bytes outside ASCII pass through as they are.
std::string json_escape(std::string_view text);
void append_json_escaped(std::string& out, std::string_view text);

// Keeps nothing between operations but the sink and its copy of the
// settings. Each line goes to the
// sink in one call, so other output on the same stream falls between
// lines, never inside one.
class JsonReportWriter final : public ReportWriter {
 public:
  explicit JsonReportWriter(ReportSettings settings, OutputSink sink = stdout_output());

  platform::Status begin_listing() override;
  platform::Status list_entry(const CheckDesc& desc, std::string_view type_word) override;
  platform::Status end_listing(const ListingTally& tally) override;
  platform::Status begin_run(std::size_t count, std::optional<std::uint64_t> shuffle_seed) override;
  platform::Status check_starting(const CheckDesc& desc) override;
  platform::Status check_running_long(const CheckDesc& desc) override;
  platform::Status check_finished(const CheckDesc& desc, const CheckOutcome& outcome,
                                  std::optional<Duration> duration, std::string_view output,
                                  const RunTally& tally) override;
  platform::Result<bool> end_run(const RunTally& tally) override;

 private:
  platform::Status emit(std::string line);

  ReportSettings settings_;
  OutputSink sink_;
};

std::unique_ptr<ReportWriter> make_json_writer(const ReportSettings& settings,
                                               OutputSink sink = stdout_output());

}  // namespace harness
