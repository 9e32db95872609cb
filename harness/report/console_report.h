#pragma once
// The two console formats, which differ only in the events they show their
// own way (the rest is ConsoleWriter's):
// - pretty: one line per check ("test <name> ... ok"), the failures and the
//   summary at the end; also the listing with its count line.
// - terse: one character per check ("." passed, "i" ignored), 87 to a line
//   with a progress count; failures get a line of their own. Never shows
//   durations. Its listing is the entry lines alone.

#include <cstddef>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>

#include "harness/report/console_output.h"
#include "harness/report/report_settings.h"
#include "harness/run_records.h"
#include "harness/terminal/terminal.h"
#include "platform/error.h"

namespace harness {

// Keeps what ConsoleWriter keeps, and nothing of its own.
class PrettyWriter final : public ConsoleWriter {
 public:
  PrettyWriter(std::unique_ptr<ConsoleTerminal> out, ReportSettings settings)
      : ConsoleWriter(std::move(out), std::move(settings), LabelAtStart::every_check) {}

  platform::Status end_listing(const ListingTally& tally) override;
  platform::Status check_finished(const CheckDesc& desc, const CheckOutcome& outcome,
                                  std::optional<Duration> duration, std::string_view output,
                                  const RunTally& tally) override;
  platform::Result<bool> end_run(const RunTally& tally) override;
};

// Keeps what ConsoleWriter keeps, and where the line of characters stands.
class TerseWriter final : public ConsoleWriter {
 public:
  TerseWriter(std::unique_ptr<ConsoleTerminal> out, ReportSettings settings)
      : ConsoleWriter(std::move(out), std::move(settings), LabelAtStart::benchmarks) {}

  platform::Status check_finished(const CheckDesc& desc, const CheckOutcome& outcome,
                                  std::optional<Duration> duration, std::string_view output,
                                  const RunTally& tally) override;
  platform::Result<bool> end_run(const RunTally& tally) override;

 private:
  platform::Status write_short_result(std::string_view text, unsigned colour);
  platform::Status write_progress();

  std::size_t finished_count_ = 0;
  std::size_t column_ = 0;
};

}  // namespace harness
