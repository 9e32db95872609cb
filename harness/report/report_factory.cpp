#include "harness/report/report_factory.h"

#include <algorithm>
#include <array>
#include <utility>

#include "harness/report/console_output.h"
#include "harness/report/console_report.h"
#include "harness/report/json_report.h"
#include "harness/report/junit_report.h"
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
  // False says that no colour was set, which is not an error: a writer that asks for colour here
  // still gets its text out plain.
  platform::Result<bool> set_foreground(unsigned) override { return false; }
  platform::Result<bool> reset_colour() override { return false; }
};

// Never gives null: without colour no terminal is opened, and if opening one yields nothing the
// plain output takes its place. The caller's colour flag stays as it was in that case.
std::unique_ptr<ConsoleTerminal> console_out(bool colour_on) {
  if (!colour_on) return std::make_unique<Colourless>();
  std::unique_ptr<ConsoleTerminal> out = open_console_terminal();
  if (!out) out = std::make_unique<Colourless>();
  return out;
}

using ConsoleMaker = std::unique_ptr<ReportWriter> (*)(std::unique_ptr<ConsoleTerminal>,
                                                       const ReportSettings&);
using DocumentMaker = std::unique_ptr<ReportWriter> (*)(const ReportSettings&);

template <typename Writer>
std::unique_ptr<ReportWriter> on_console(std::unique_ptr<ConsoleTerminal> out,
                                         const ReportSettings& settings) {
  return std::make_unique<Writer>(std::move(out), settings);
}

std::unique_ptr<ReportWriter> json_document(const ReportSettings& settings) {
  return make_json_writer(settings);
}

std::unique_ptr<ReportWriter> junit_document(const ReportSettings& settings) {
  return make_junit_writer(settings);
}

// Everything that differs between the formats, in one place. A format has
// exactly one of the two makers.
struct FormatRow {
  ReportFormat format;
  // A writer for people, on a console terminal.
  ConsoleMaker console;
  // A document for tools, on standard output.
  DocumentMaker document;
  // The format whose writer writes this format's listing.
  ReportFormat listed_as;
};

// In the enumeration's order, so that a format is its own index.
constexpr std::array<FormatRow, 4> formats{{
    {ReportFormat::pretty, &on_console<PrettyWriter>, nullptr, ReportFormat::pretty},
    {ReportFormat::terse, &on_console<TerseWriter>, nullptr, ReportFormat::terse},
    {ReportFormat::json, nullptr, &json_document, ReportFormat::json},
    {ReportFormat::junit, nullptr, &junit_document, ReportFormat::pretty},
}};

// Only the order is checked here: a sanitizer's instrumentation keeps a
// function pointer's comparison out of constant evaluation. That each row
// has exactly one maker is the format table's unit test.
constexpr bool in_enumeration_order(const std::array<FormatRow, 4>& rows) noexcept {
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (static_cast<std::size_t>(rows[i].format) != i) return false;
  }
  return true;
}
static_assert(in_enumeration_order(formats));

constexpr const FormatRow& row_of(ReportFormat format) noexcept {
  return formats[static_cast<std::size_t>(format)];
}

std::unique_ptr<ReportWriter> make_writer(const ReportSettings& settings) {
  const FormatRow& row = row_of(settings.format);
  if (row.console != nullptr) return row.console(console_out(settings.colour_on), settings);
  return row.document(settings);
}

}  // namespace

std::size_t benchmark_name_width(const std::vector<CheckEntry>& entries) noexcept {
  std::size_t width = 0;
  for (const CheckEntry& e : entries) {
    // Ordinary checks do not count: with benchmarks of 5 and 9 bytes and a test of 20, the width
    // is 9. The length is in bytes, not in display columns.
    if (e.is_benchmark()) width = std::max(width, e.name.size());
  }
  return width;
}

ReportSettings run_report_settings(const HarnessOptions& options,
                                   const std::vector<CheckEntry>& entries, std::size_t workers) {
  ReportSettings settings = listing_report_settings(options);
  settings.colour_on =
      colour_enabled(options.color, options.no_capture, output_is_terminal(), no_colour_asked());
  settings.parallel_run = workers > 1;
  settings.name_width = benchmark_name_width(entries);
  settings.time_limits = options.time_limits;
  return settings;
}

ReportSettings listing_report_settings(const HarnessOptions& options) {
  ReportSettings settings;
  settings.format = options.format;
  settings.show_output = options.show_output;
  settings.logfile = options.logfile;
  return settings;
}

std::unique_ptr<ReportWriter> make_console_writer(std::unique_ptr<ConsoleTerminal> out,
                                                  const ReportSettings& settings) {
  const ConsoleMaker make = row_of(settings.format).console;
  return make != nullptr ? make(std::move(out), settings) : nullptr;
}

std::unique_ptr<ReportWriter> make_run_writer(const ReportSettings& settings) {
  return make_writer(settings);
}

std::unique_ptr<ReportWriter> make_listing_writer(const ReportSettings& settings) {
  ReportSettings listing = settings;
  listing.format = row_of(settings.format).listed_as;
  return make_writer(listing);
}

bool writes_machine_readable_report(const HarnessOptions& options) noexcept {
  const FormatRow& row = row_of(options.format);
  return row_of(options.list ? row.listed_as : row.format).document != nullptr;
}

}  // namespace harness
