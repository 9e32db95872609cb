#include "harness/run/run_loop.h"

#include <map>
#include <memory>
#include <unordered_map>
#include <utility>

#include "harness/exec/execution.h"
#include "harness/exec/result_queue.h"
#include "harness/run/selection.h"
#include "harness/run/shuffle.h"
#include "harness/run/unfinished_checks.h"
#include "harness/run/worker_count.h"
#include "harness/status_try.h"
#include "platform/interrupt.h"

namespace harness {
namespace {

using Clock = std::chrono::steady_clock;

// Called before each thing the run reports. Once an interrupt has reached
// the process nothing more is reported: a check's tool gets a terminal's or
// a process group's signal as well, and what it then returns is no answer
// to judge. The thread that takes the interrupt ends the process.
void hold_if_interrupted() noexcept {
  if (platform::interrupt_received()) platform::await_interrupt_end();
}

// Reports the finished check unless an interrupt came first.
platform::Status report_finished(FinishedCheck& finished, ReportWriter& writer, RunTally& tally,
                                 PassedOutput passed_output) {
  hold_if_interrupted();
  INTAKE_TRY(finish_check(finished, writer, tally, passed_output));
  UnfinishedChecks::finished(finished.id);
  return {};
}

// Every planned entry by its id, for the line an interrupted run ends with.
std::vector<std::string_view> names_by_id(const RunPlan& plan) {
  std::vector<std::string_view> names(plan.total());
  for (const auto* list : {&plan.checks, &plan.benchmarks}) {
    for (const PlannedEntry& entry : *list) {
      if (entry.id >= names.size()) names.resize(entry.id + 1);
      names[entry.id] = entry.name();
    }
  }
  return names;
}

// Hands the check's output over to the tally's lists. A passed check's
// output is kept only when the report shows it.
void record(RunTally& tally, FinishedCheck& finished, PassedOutput passed_output) {
  const CheckOutcome& outcome = finished.outcome;
  std::string& output = finished.output;
  // Every kind but a measurement adds to one count and keeps the output in
  // one list.
  const auto keep = [&](std::size_t& count, std::vector<CheckWithOutput>& list) {
    ++count;
    list.push_back({finished.desc, std::move(output)});
  };
  switch (outcome.kind) {
    case CheckOutcome::Kind::passed:
      if (passed_output == PassedOutput::dropped) output.clear();
      return keep(tally.passed, tally.passes);
    case CheckOutcome::Kind::failed:
      return keep(tally.failed, tally.failures);
    case CheckOutcome::Kind::failed_with_message:
      output += "note: ";
      output += outcome.message;
      return keep(tally.failed, tally.failures);
    case CheckOutcome::Kind::ignored:
      return keep(tally.ignored, tally.ignores);
    case CheckOutcome::Kind::measured:
      ++tally.measured;
      return;
    case CheckOutcome::Kind::time_limit_exceeded:
      return keep(tally.failed, tally.time_failures);
  }
}

// Room for every record that the run can add to the pass and ignore lists,
// made at once: a list that grows by doubling holds its old and its new
// storage together as it moves, and keeps up to half of it spare. Room that
// is never written to is never touched, so costs address space only.
void reserve_records(const RunPlan& plan, bool force_ignore, RunTally& tally) {
  std::size_t may_pass = 0;
  std::size_t ignored = 0;
  for (const PlannedEntry& check : plan.checks) {
    if (force_ignore || check.ignore) {
      ++ignored;
    } else {
      ++may_pass;
    }
  }
  for (const PlannedEntry& bench : plan.benchmarks) {
    if (bench.ignore) ++ignored;
  }
  tally.passes.reserve(tally.passes.size() + may_pass);
  tally.ignores.reserve(tally.ignores.size() + ignored);
}

// How the entries handed to Run::one_at_a_time are run.
struct Batch {
  bool force_ignore = false;       // each reported as ignored, not run
  bool fail_fast_applies = false;  // a failure stops the run under --fail-fast
};

// The benchmarks are never force-ignored and never stopped by fail-fast.
constexpr Batch benchmark_batch{.force_ignore = false, .fail_fast_applies = false};

class Run {
 public:
  Run(const HarnessOptions& options, ReportWriter& writer, RunTally& tally,
      const RunLoopSettings& settings)
      : options_(options),
        writer_(writer),
        tally_(tally),
        settings_(settings),
        stack_size_(worker_stack_size()) {}

  // Each gives whether fail-fast stopped the run. One at a time serves the
  // checks with one worker and the benchmarks.
  platform::Result<bool> one_at_a_time(const std::vector<PlannedEntry>& entries, Batch batch,
                                       const ResultSender& queue);
  platform::Result<bool> several_workers(const std::vector<PlannedEntry>& checks,
                                         std::size_t workers, bool force_ignore,
                                         const ResultSender& queue);

 private:
  std::optional<platform::Thread> start(CheckId id, const RunnableEntry& entry, bool force_ignore,
                                        const ResultSender& queue) {
    return start_entry(options_, force_ignore, id, entry, queue, stack_size_);
  }

  bool stops_run(const FinishedCheck& finished) const noexcept {
    return options_.fail_fast && finished.outcome.is_failure();
  }

  platform::Status report(FinishedCheck& finished) {
    return report_finished(finished, writer_, tally_, passed_output_of(options_));
  }

  const HarnessOptions& options_;
  ReportWriter& writer_;
  RunTally& tally_;
  const RunLoopSettings& settings_;
  std::size_t stack_size_;
};

platform::Result<bool> Run::one_at_a_time(const std::vector<PlannedEntry>& entries, Batch batch,
                                          const ResultSender& queue) {
  for (const PlannedEntry& planned : entries) {
    const RunnableEntry entry = planned.runnable();
    hold_if_interrupted();
    INTAKE_TRY(writer_.check_starting(entry.desc));
    std::optional<platform::Thread> thread = start(planned.id, entry, batch.force_ignore, queue);
    FinishedCheck result = queue->receive();
    join_finished(result, thread);
    const bool stop = batch.fail_fast_applies && stops_run(result);
    INTAKE_TRY(report(result));
    if (stop) return true;
  }
  return false;
}

platform::Result<bool> Run::several_workers(const std::vector<PlannedEntry>& checks,
                                            std::size_t workers, bool force_ignore,
                                            const ResultSender& queue) {
  struct Running {
    std::size_t index;  // in `checks`
    std::optional<platform::Thread> thread;
  };
  // Both hold running checks only, so they never outgrow the worker count.
  std::unordered_map<CheckId, Running> running;
  // The running checks not yet announced as running long, by their index in
  // `checks`, with their deadlines. Checks start in index order with the
  // same delay, so the first one is always the next due.
  std::map<std::size_t, Clock::time_point> unannounced;
  std::size_t next = 0;

  while (!running.empty() || next < checks.size()) {
    while (running.size() < workers && next < checks.size()) {
      const std::size_t index = next++;
      const PlannedEntry& check = checks[index];
      const Clock::time_point deadline = Clock::now() + settings_.long_run_notice_after;
      const RunnableEntry entry = check.runnable();
      hold_if_interrupted();
      INTAKE_TRY(writer_.check_starting(entry.desc));
      running.emplace(check.id, Running{index, start(check.id, entry, force_ignore, queue)});
      unannounced.emplace_hint(unannounced.end(), index, deadline);
    }

    std::optional<FinishedCheck> result;
    while (!result) {
      result = unannounced.empty() ? std::optional(queue->receive())
                                   : queue->receive_until(unannounced.begin()->second);
      const Clock::time_point now = Clock::now();
      while (!unannounced.empty() && unannounced.begin()->second <= now) {
        const std::size_t index = unannounced.begin()->first;
        unannounced.erase(unannounced.begin());
        hold_if_interrupted();
        INTAKE_TRY(writer_.check_running_long(checks[index].desc()));
      }
    }

    // Only now out of the running set, so that a check whose deadline passed
    // as its result arrived still got its notice first.
    std::optional<platform::Thread> thread;
    if (auto node = running.extract(result->id)) {
      unannounced.erase(node.mapped().index);
      thread = std::move(node.mapped().thread);
    }
    join_finished(*result, thread);
    const bool stop = stops_run(*result);
    INTAKE_TRY(report(*result));
    if (stop) return true;
  }
  return false;
}

}  // namespace

PassedOutput passed_output_of(const HarnessOptions& options) noexcept {
  return options.show_output ? PassedOutput::kept : PassedOutput::dropped;
}

platform::Status finish_check(FinishedCheck& finished, ReportWriter& writer, RunTally& tally,
                              PassedOutput passed_output) {
  INTAKE_TRY(writer.check_finished(finished.desc, finished.outcome, finished.duration,
                                   finished.output, tally));
  record(tally, finished, passed_output);
  return {};
}

void join_finished(FinishedCheck& finished, std::optional<platform::Thread>& thread) {
  if (!thread) return;
  const bool failed = thread->join();
  thread.reset();
  if (failed && finished.outcome.kind == CheckOutcome::Kind::passed) {
    finished.outcome = CheckOutcome::failed_with("panicked after reporting success");
  }
}

platform::Result<bool> run_with_writer(const HarnessOptions& options,
                                       const std::vector<CheckEntry>& entries, std::size_t workers,
                                       ReportWriter& writer, RunTally& tally,
                                       const RunLoopSettings& settings) {
  const Clock::time_point suite_start = Clock::now();
  RunPlan plan = plan_run(options, entries);

  tally.filtered_out = plan.filtered_out;
  const std::optional<std::uint64_t> seed = choose_shuffle_seed(options);
  tally.total = plan.total();
  const UnfinishedChecks unfinished(names_by_id(plan));
  hold_if_interrupted();
  INTAKE_TRY(writer.begin_run(plan.total(), seed));

  if (seed) shuffle_checks(*seed, plan.checks);
  const ResultSender queue = std::make_shared<ResultQueue>();
  const bool force_ignore = !options.run_checks;
  reserve_records(plan, force_ignore, tally);

  Run run(options, writer, tally, settings);
  platform::Result<bool> stopped =
      workers <= 1
          ? run.one_at_a_time(plan.checks,
                              {.force_ignore = force_ignore, .fail_fast_applies = true}, queue)
          : run.several_workers(plan.checks, workers, force_ignore, queue);
  if (stopped.ok() && !*stopped && options.run_benchmarks) {
    stopped = run.one_at_a_time(plan.benchmarks, benchmark_batch, queue);
  }
  if (!stopped.ok()) return std::move(stopped).error();

  tally.suite_duration = std::chrono::duration_cast<Duration>(Clock::now() - suite_start);
  hold_if_interrupted();
  return writer.end_run(tally);
}

platform::Status list_with_writer(const HarnessOptions& options,
                                  const std::vector<CheckEntry>& entries, ReportWriter& writer,
                                  ListingTally& tally) {
  INTAKE_TRY(writer.begin_listing());
  for (const CheckEntry& entry : entries) {
    const std::optional<SelectedEntry> selected = select_entry(options, entry);
    if (!selected) continue;
    const CheckDesc desc = selected->desc();
    std::string_view type_word = "test";
    if (entry.is_benchmark()) {
      type_word = "benchmark";
      ++tally.benchmarks;
    } else {
      ++tally.checks;
    }
    if (selected->ignore) ++tally.ignored;
    INTAKE_TRY(writer.list_entry(desc, type_word));
  }
  return writer.end_listing(tally);
}

}  // namespace harness
