#include "harness/run_control.h"

#include <exception>
#include <optional>
#include <string>
#include <string_view>

#include "harness/cli/command_line.h"
#include "harness/exec/failure_hook.h"
#include "harness/output_capture.h"
#include "harness/report/report_factory.h"
#include "harness/run/run_loop.h"
#include "harness/run/unfinished_checks.h"
#include "harness/run/worker_count.h"
#include "platform/interrupt.h"
#include "platform/process_info.h"
#include "platform/stdio.h"

namespace harness {

platform::Status list_entries(const HarnessOptions& options,
                              const std::vector<CheckEntry>& entries) {
  const std::unique_ptr<ReportWriter> writer = make_listing_writer(options);
  ListingTally tally;
  if (options.logfile) {
    auto log = platform::OutputFile::create(*options.logfile);
    if (!log.ok()) return std::move(log).error();
    tally.run_log = std::move(log).value();
  }
  return list_with_writer(options, entries, *writer, tally);
}

platform::Result<bool> run_entries(const HarnessOptions& options,
                                   const std::vector<CheckEntry>& entries, std::size_t workers) {
  const std::unique_ptr<ReportWriter> writer = make_run_writer(options, entries, workers);
  RunTally tally;
  if (options.logfile) {
    auto log = platform::OutputFile::create(*options.logfile);
    if (!log.ok()) return std::move(log).error();
    tally.run_log = std::move(log).value();
  }
  tally.show_output = options.show_output;
  return run_with_writer(options, entries, workers, *writer, tally);
}

void harness_main(const std::vector<CheckEntry>& entries, const std::vector<std::string>& arguments,
                  void (*before_run)()) {
  const ParseOutcome parsed = parse_harness_options(arguments);
  if (!parsed.ok()) {
    write_parse_error(parsed.error());
    platform::exit_now(parsed.error().exit_status());
  }
  if (parsed->help_shown) return;
  const HarnessOptions& options = parsed->options;
  if (options.logfile) {
    // Glued to the front of a JSON stream or an XML document, the warning
    // would leave no parser able to read the report: there it goes to
    // standard error, on a line of its own.
    constexpr std::string_view warning = "warning: `--logfile` is deprecated";
    if (writes_machine_readable_report(options)) {
      (void)platform::write_stderr(std::string(warning) + "\n");
    } else {
      (void)platform::write_stdout(warning);
    }
  }

  if (options.list) {
    const platform::Status listed = list_entries(options, entries);
    if (!listed.ok()) {
      (void)platform::write_stderr(
          "error: io error when listing tests: " + listed.error().describe() + "\n");
      platform::exit_now(101);
    }
    return;
  }

  // Before any check thread starts, which inherits the signal mask: an
  // interrupted run removes its homes, says which checks it did not
  // finish, and ends with the interrupt's status.
  platform::end_on_interrupt(&write_interrupted_line);
  // Uncaptured check output goes through the routing too: it writes at once
  // instead of waiting in the C library's buffer behind the report.
  install_stream_routing();
  std::optional<std::terminate_handler> previous_hook;
  if (!options.no_capture) {
    install_thread_start_hook();
    previous_hook = install_failure_hook();
  }
  // Before any writer has written anything, whatever the format.
  const WorkerCount workers = worker_count(options);
  if (!workers.ok()) fatal(workers.error().text, workers.error().where);
  if (before_run != nullptr) before_run();
  const platform::Result<bool> verdict = run_entries(options, entries, *workers);
  if (previous_hook) restore_failure_hook(*previous_hook);

  if (!verdict.ok()) {
    (void)platform::write_stderr(
        "error: io error when running tests: " + verdict.error().describe() + "\n");
    platform::exit_now(101);
  }
  if (!*verdict) platform::exit_now(101);
}

}  // namespace harness
