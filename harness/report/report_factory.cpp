#include "harness/report/report_factory.h"

#include <algorithm>
#include <utility>

#include "harness/report/console_output.h"
#include "harness/report/json_report.h"
#include "harness/report/junit_report.h"
#include "harness/report/pretty_report.h"
#include "harness/report/terse_report.h"
#include "harness/terminal/console_terminal.h"

namespace harness {
namespace {

// Standard output without any colour: for when no terminal can be made, and
// for a writer that never colours, which then need not look for a terminal
// description at all (it would write the same bytes).
class Colourless final : public ConsoleTerminal {
 public:
  platform::Status write(std::string_view bytes) override { return stdout_sink().write(bytes); }
  platform::Status flush() override { return stdout_sink().flush(); }
  platform::Result<bool> set_foreground(unsigned) override { return false; }
  platform::Result<bool> reset_colour() override { return false; }
};

std::unique_ptr<ConsoleTerminal> console_out(bool colour_on) {
  if (!colour_on) return std::make_unique<Colourless>();
  std::unique_ptr<ConsoleTerminal> out = open_console_terminal();
  if (!out) out = std::make_unique<Colourless>();
  return out;
}

}  // namespace

std::size_t benchmark_name_width(const std::vector<CheckEntry>& entries) noexcept {
  std::size_t width = 0;
  for (const CheckEntry& e : entries) {
    if (e.is_benchmark()) width = std::max(width, e.name.size());
  }
  return width;
}

std::unique_ptr<ReportWriter> make_console_writer(ReportFormat format,
                                                  std::unique_ptr<ConsoleTerminal> out,
                                                  bool colour_on, bool parallel_run,
                                                  std::size_t name_width,
                                                  std::optional<TimeLimits> time_limits) {
  switch (format) {
    case ReportFormat::pretty:
    case ReportFormat::junit:
      return std::make_unique<PrettyWriter>(std::move(out), colour_on, parallel_run, name_width,
                                            time_limits);
    case ReportFormat::terse:
      return std::make_unique<TerseWriter>(std::move(out), colour_on, parallel_run, name_width);
    case ReportFormat::json:
      break;
  }
  return nullptr;
}

std::unique_ptr<ReportWriter> make_run_writer(const HarnessOptions& options,
                                              const std::vector<CheckEntry>& entries,
                                              std::size_t workers) {
  switch (options.format) {
    case ReportFormat::json:
      return make_json_writer();
    case ReportFormat::junit:
      return make_junit_writer();
    case ReportFormat::pretty:
    case ReportFormat::terse:
      break;
  }
  const bool colour_on =
      colour_enabled(options.color, options.no_capture, output_is_terminal(), no_colour_asked());
  return make_console_writer(options.format, console_out(colour_on), colour_on, workers > 1,
                             benchmark_name_width(entries), options.time_limits);
}

std::unique_ptr<ReportWriter> make_listing_writer(const HarnessOptions& options) {
  switch (options.format) {
    case ReportFormat::json:
      return make_json_writer();
    case ReportFormat::terse:
      return make_console_writer(ReportFormat::terse, console_out(false), false, false, 0,
                                 std::nullopt);
    case ReportFormat::pretty:
    case ReportFormat::junit:
      break;
  }
  return make_console_writer(ReportFormat::pretty, console_out(false), false, false, 0,
                             std::nullopt);
}

bool writes_machine_readable_report(const HarnessOptions& options) noexcept {
  switch (options.format) {
    case ReportFormat::json:
      return true;
    case ReportFormat::junit:
      return !options.list;  // a JUnit listing is the pretty one
    case ReportFormat::pretty:
    case ReportFormat::terse:
      break;
  }
  return false;
}

}  // namespace harness
