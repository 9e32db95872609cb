#include "harness/report/report_factory.h"

#include <algorithm>

#include "harness/report/console_output.h"
#include "harness/report/json_report.h"
#include "harness/report/junit_report.h"
#include "harness/terminal/terminal.h"
#include "harness/run/worker_count.h"
#include "platform/stdio.h"

namespace harness {
namespace {

// Standard output without any colour: for when no terminal can be made, and
// for a writer that never colours, which then need not look for a terminal
// description at all (it would write the same bytes).
class PlainStdout final : public ConsoleTerminal {
 public:
  platform::Status write(std::string_view bytes) override { return platform::write_stdout(bytes); }
  platform::Status flush() override { return {}; }
  platform::Result<bool> set_foreground(unsigned) override { return false; }
  platform::Result<bool> reset_colour() override { return false; }
};

std::unique_ptr<ConsoleTerminal> console_out(bool colour_on) {
  if (!colour_on) return std::make_unique<PlainStdout>();
  std::unique_ptr<ConsoleTerminal> out = open_console_terminal();
  if (!out) out = std::make_unique<PlainStdout>();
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

std::unique_ptr<ReportWriter> make_run_writer(const HarnessOptions& options,
                                              const std::vector<CheckEntry>& entries) {
  // First, for every format: a bad CHECK_THREADS must stop the run before
  // any writer has written anything.
  const bool parallel_run = worker_count(options) > 1;
  switch (options.format) {
    case ReportFormat::json:
      return make_json_writer();
    case ReportFormat::junit:
      return make_junit_writer();
    case ReportFormat::pretty:
    case ReportFormat::terse:
      break;
  }
  const bool colour_on = colour_enabled(options.color, options.no_capture, output_is_terminal());
  return make_console_writer(options.format, console_out(colour_on), colour_on, parallel_run,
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
