#pragma once
// Choosing the report writer of a run or a listing from its settings.

#include <cstddef>
#include <memory>
#include <vector>

#include "harness/check_contract.h"
#include "harness/options.h"
#include "harness/report/report_settings.h"
#include "harness/report_writer.h"
#include "harness/terminal/terminal.h"

namespace harness {

// The length of the longest registered benchmark name; 0 without any.
std::size_t benchmark_name_width(const std::vector<CheckEntry>& entries) noexcept;

// The console writer of `settings.format` on `out`: pretty or terse (terse
// ignores the time limits). json and junit have no console form of their
// own and give null.
std::unique_ptr<ReportWriter> make_console_writer(std::unique_ptr<ConsoleTerminal> out,
                                                  const ReportSettings& settings);

// The writer of a run in the settings' format. Never null.
std::unique_ptr<ReportWriter> make_run_writer(const ReportSettings& settings);

// The writer of a listing in the settings' format: the pretty one also
// lists for junit. Never null.
std::unique_ptr<ReportWriter> make_listing_writer(const ReportSettings& settings);

// Whether the writer these options choose puts a document for tools on
// standard output (a JSON run or listing, a JUnit run) rather than text for
// people: nothing else may share the stream with such a document.
bool writes_machine_readable_report(const HarnessOptions& options) noexcept;

}  // namespace harness
