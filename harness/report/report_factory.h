#pragma once
// Choosing the report writer of a run or a listing from the options.

#include <cstddef>
#include <memory>
#include <optional>
#include <vector>

#include "harness/check_contract.h"
#include "harness/options.h"
#include "harness/report_writer.h"
#include "harness/run_records.h"
#include "harness/terminal/terminal.h"

namespace harness {

// The length of the longest registered benchmark name; 0 without any.
std::size_t benchmark_name_width(const std::vector<CheckEntry>& entries) noexcept;

// The console writer for `format`: pretty (also serving the junit format's
// listing) or terse, which ignores `time_limits`. json has no console form
// and gives null.
std::unique_ptr<ReportWriter> make_console_writer(ReportFormat format,
                                                  std::unique_ptr<ConsoleTerminal> out,
                                                  bool colour_on, bool parallel_run,
                                                  std::size_t name_width,
                                                  std::optional<TimeLimits> time_limits);

// The writer of a run in the chosen format, for a run on `workers` workers
// (the console formats write differently with more than one). Never null.
std::unique_ptr<ReportWriter> make_run_writer(const HarnessOptions& options,
                                              const std::vector<CheckEntry>& entries,
                                              std::size_t workers);

// The writer of a listing: pretty also serves junit; no colour, no name
// width, not parallel, no time settings.
std::unique_ptr<ReportWriter> make_listing_writer(const HarnessOptions& options);

// Whether the writer these options choose puts a document for tools on
// standard output (a JSON run or listing, a JUnit run) rather than text for
// people: nothing else may share the stream with such a document.
bool writes_machine_readable_report(const HarnessOptions& options) noexcept;

}  // namespace harness
