#pragma once
// What the command line and the environment decide about a report, settled
// once before the first writer is built and handed to each writer as it is
// built.

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "harness/check_contract.h"
#include "harness/options.h"

namespace harness {

// Lifetime: a writer copies the settings it is built with, so the object
// handed to a constructor or a factory may go once the writer exists.
struct ReportSettings {
  ReportFormat format = ReportFormat::pretty;
  // Whether report words are coloured, decided from `--color`, the capture,
  // the terminal and NO_COLOR (colour_enabled); only the console writers
  // colour anything.
  bool colour_on = false;
  // Passed checks' output is shown (`--show-output`).
  bool show_output = false;
  // More than one worker: a console writer then labels a check when it
  // finishes rather than when it starts.
  bool parallel_run = false;
  // The width a benchmark's name is filled out to in a run.
  std::size_t name_width = 0;
  // Given, durations are reported (and coloured against their thresholds).
  std::optional<TimeLimits> time_limits;
  // The run log's path (`--logfile`).
  std::optional<std::string> logfile;
};

// The settings of a run on `workers` workers.
ReportSettings run_report_settings(const HarnessOptions& options,
                                   const std::vector<CheckEntry>& entries, std::size_t workers);

// The settings of a listing: no colour, no name width, not parallel, no
// time limits; the format, the output choice and the run log as given.
ReportSettings listing_report_settings(const HarnessOptions& options);

}  // namespace harness
