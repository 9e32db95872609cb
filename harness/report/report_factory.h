#pragma once
// Choosing the report writer of a run or a listing from the options.

#include <cstddef>
#include <memory>
#include <vector>

#include "harness/check_contract.h"
#include "harness/options.h"
#include "harness/run_records.h"

namespace harness {

// The length of the longest registered benchmark name; 0 without any.
std::size_t benchmark_name_width(const std::vector<CheckEntry>& entries) noexcept;

// The writer of a run in the chosen format. Computes the worker count (a
// bad CHECK_THREADS ends the process here, before any report output).
std::unique_ptr<ReportWriter> make_run_writer(const HarnessOptions& options,
                                              const std::vector<CheckEntry>& entries);

// The writer of a listing: pretty also serves junit; no colour, no name
// width, not parallel, no time settings.
std::unique_ptr<ReportWriter> make_listing_writer(const HarnessOptions& options);

// Whether the writer these options choose puts a document for tools on
// standard output (a JSON run or listing, a JUnit run) rather than text for
// people: nothing else may share the stream with such a document.
bool writes_machine_readable_report(const HarnessOptions& options) noexcept;

}  // namespace harness
