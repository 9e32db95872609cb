#pragma once
// The terse console format: one character per check ("." passed, "i"
// ignored), 87 to a line with a progress count; failures get a line of
// their own. Never shows durations. Its listing is the entry lines alone.

#include <cstddef>
#include <memory>
#include <optional>
#include <string_view>

#include "harness/report/console_output.h"
#include "harness/report/report_settings.h"
#include "harness/report_writer.h"
#include "harness/run_records.h"
#include "harness/terminal/terminal.h"
#include "platform/error.h"

namespace harness {

// Everything passed to the constructor is kept (the terminal owned, the
// settings copied); arguments of the operations are valid only during the
// call and are not kept.
class TerseWriter final : public ReportWriter {
 public:
  TerseWriter(std::unique_ptr<ConsoleTerminal> out, ReportSettings settings);

  platform::Status list_entry(const CheckDesc& desc, std::string_view type_word) override;
  platform::Status begin_run(std::size_t count, std::optional<std::uint64_t> shuffle_seed) override;
  platform::Status check_starting(const CheckDesc& desc) override;
  platform::Status check_running_long(const CheckDesc& desc) override;
  platform::Status check_finished(const CheckDesc& desc, const CheckOutcome& outcome,
                                  std::optional<Duration> duration, std::string_view output,
                                  const RunTally& tally) override;
  platform::Result<bool> end_run(const RunTally& tally) override;

 private:
  platform::Status write_short_result(std::string_view text, unsigned colour);
  platform::Status write_progress();

  ConsoleOutput out_;
  ReportSettings settings_;
  std::size_t finished_count_ = 0;
  std::size_t column_ = 0;
  std::size_t planned_count_ = 0;
};

}  // namespace harness
