#include "harness/run_control.h"

#include <exception>
#include <optional>
#include <string>
#include <string_view>

#include "harness/cli/command_line.h"
#include "harness/exec/failure_hook.h"
#include "harness/output_capture.h"
#include "harness/report/report_factory.h"
#include "harness/run/run_log.h"
#include "harness/run/run_loop.h"
#include "harness/run/unfinished_checks.h"
#include "harness/run/worker_count.h"
#include "platform/interrupt.h"
#include "platform/process_info.h"
#include "platform/stdio.h"

namespace harness {

platform::Status list_entries(const HarnessOptions& options,
                              const std::vector<CheckEntry>& entries) {
  const ReportSettings settings = listing_report_settings(options);
  platform::Result<std::unique_ptr<ReportWriter>> writer =
      with_run_log(make_listing_writer(settings), settings.logfile, RunLogPlace::after_report);
  if (!writer.ok()) return std::move(writer).error();
  ListingTally tally;
  return list_with_writer(options, entries, **writer, tally);
}

platform::Result<bool> run_entries(const HarnessOptions& options,
                                   const std::vector<CheckEntry>& entries, std::size_t workers) {
  const ReportSettings settings = run_report_settings(options, entries, workers);
  platform::Result<std::unique_ptr<ReportWriter>> writer =
      with_run_log(make_run_writer(settings), settings.logfile, RunLogPlace::before_report);
  if (!writer.ok()) return std::move(writer).error();
  RunTally tally;
  return run_with_writer(options, entries, workers, **writer, tally);
}

int harness_main(const std::vector<CheckEntry>& entries, const std::vector<std::string>& arguments,
                 void (*before_run)()) {
  const ParseOutcome parsed = parse_harness_options(arguments);
  if (!parsed.ok()) {
    write_parse_error(parsed.error());
    return parsed.error().exit_status();
  }
  if (parsed->help_shown) return 0;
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
      return 101;
    }
    return 0;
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

  // A run that an I/O error or fail-fast cut short may leave checks running
  // on their threads: the process ends at once, before anything they use
  // is torn down. Every other run has joined all its checks.
  if (!verdict.ok()) {
    (void)platform::write_stderr(
        "error: io error when running tests: " + verdict.error().describe() + "\n");
    platform::exit_now(101);
  }
  if (!*verdict && options.fail_fast) platform::exit_now(101);
  return *verdict ? 0 : 101;
}

}  // namespace harness
