#pragma once
// The pretty console format: one line per check ("test <name> ... ok"),
// the failures and the summary at the end; also the listing with its count
// line.

#include <cstddef>
#include <memory>
#include <optional>
#include <string_view>

#include "harness/options.h"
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
class PrettyWriter final : public ReportWriter {
 public:
  PrettyWriter(std::unique_ptr<ConsoleTerminal> out, ReportSettings settings);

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
  platform::Status write_time_suffix(const CheckDesc& desc, Duration duration);

  ConsoleOutput out_;
  ReportSettings settings_;
};

}  // namespace harness
