#pragma once
// The human-readable report on standard output: the pretty format (one line
// per check), the terse format (one character per check), and the listing.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "harness/options.h"
#include "harness/run_records.h"
#include "harness/terminal/terminal.h"
#include "platform/error.h"

namespace harness {

// The 16-colour numbers the writers use.
namespace colour {
inline constexpr unsigned red = 1;
inline constexpr unsigned green = 2;
inline constexpr unsigned yellow = 3;
inline constexpr unsigned cyan = 6;
}  // namespace colour

// Whether report words are coloured: `always` and `never` decide alone;
// `auto` colours only a terminal, and only while check output is captured
// (uncaptured check output would interleave with the escape sequences).
bool colour_enabled(ColorChoice choice, bool no_capture, bool stdout_is_terminal) noexcept;

// Nanoseconds with "," between groups of three digits and two decimals:
// 1234567 gives "1,234,567.00", 0.25 gives "0.25".
std::string group_thousands(double ns);

// "<median, right-aligned to 14> ns/iter (+/- <max - min>)", then
// " = <n> MB/s" when the throughput is not 0.
std::string format_bench_line(const BenchSummary& bench);

// The text channel shared by both writers. Every piece is flushed as soon as
// it is written, so a consumer reading line by line sees the report live.
class ConsoleOutput {
 public:
  // `out` is owned; a null terminal makes every emit fail with an error.
  ConsoleOutput(std::unique_ptr<ConsoleTerminal> out, bool colour_on);

  platform::Status emit_plain(std::string_view text);
  // A terminal that cannot show `colour` gets the text uncoloured; that is
  // not an error.
  platform::Status emit_coloured(std::string_view text, unsigned colour);

  bool colour_on() const noexcept { return colour_on_; }

 private:
  std::unique_ptr<ConsoleTerminal> out_;
  bool colour_on_;
};

// One line per check: "test <name> ... ok", failures and summary at the end.
// Everything passed to the constructor is kept (copied or owned); arguments
// of the operations are valid only during the call and are not kept.
class PrettyWriter final : public ReportWriter {
 public:
  PrettyWriter(std::unique_ptr<ConsoleTerminal> out, bool colour_on, bool parallel_run,
               std::size_t name_width, std::optional<TimeLimits> time_limits);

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
  platform::Status write_time_suffix(const CheckDesc& desc, Duration duration);

  ConsoleOutput out_;
  bool parallel_run_;
  std::size_t name_width_;
  std::optional<TimeLimits> time_limits_;
};

// One character per check ("." passed, "i" ignored), 87 to a line with a
// progress count; failures get a line of their own. Never shows durations.
// Lifetimes as for PrettyWriter.
class TerseWriter final : public ReportWriter {
 public:
  TerseWriter(std::unique_ptr<ConsoleTerminal> out, bool colour_on, bool parallel_run,
              std::size_t name_width);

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
  platform::Status write_short_result(std::string_view text, unsigned colour);
  platform::Status write_progress();

  ConsoleOutput out_;
  bool parallel_run_;
  std::size_t name_width_;
  std::size_t finished_count_ = 0;
  std::size_t column_ = 0;
  std::size_t planned_count_ = 0;
};

// The console writer for `format`: pretty (also serving the junit format's
// listing) or terse, which ignores `time_limits`. json has no console form
// and gives null.
std::unique_ptr<ReportWriter> make_console_writer(ReportFormat format,
                                                  std::unique_ptr<ConsoleTerminal> out,
                                                  bool colour_on, bool parallel_run,
                                                  std::size_t name_width,
                                                  std::optional<TimeLimits> time_limits);

}  // namespace harness
