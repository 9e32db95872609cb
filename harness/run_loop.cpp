/*
 * Drives a run or a listing from the selected entries to the writer's closing call. A run is
 * planned and announced, its checks go through one worker or several, and benchmarks follow one at
 * a time; results come back through a single queue handed to each started entry. The loop turns
 * what happens into events, and handle_event feeds the writer, the run log and the tally from
 * them. The first writer or log call that fails ends the run or the listing with its error.
 */
#include "harness/run_loop.h"

#include <deque>
#include <memory>
#include <unordered_map>
#include <utility>

#include "harness/execution.h"
#include "harness/result_queue.h"
#include "harness/selection.h"
#include "harness/shuffle.h"
#include "harness/worker_count.h"

namespace harness {
namespace {

using Clock = std::chrono::steady_clock;

// Ends the enclosing function with the error of a failed writer or log call.
#define INTAKE_TRY(expr)                                                \
  do {                                                                  \
    platform::Status intake_status_ = (expr);                           \
    if (!intake_status_.ok()) return std::move(intake_status_).error(); \
  } while (false)

// Counts a finished check and files its output by outcome. A check over its time limit counts as
// failed but is filed in time_failures, so one plain failure and one time-out give failed 2 with a
// single entry in each list.
void record(RunTally& tally, const FinishedCheck& finished) {
  const CheckOutcome& outcome = finished.outcome;
  switch (outcome.kind) {
    case CheckOutcome::Kind::passed:
      ++tally.passed;
      tally.passes.push_back({finished.desc, finished.output});
      break;
    case CheckOutcome::Kind::failed:
      ++tally.failed;
      tally.failures.push_back({finished.desc, finished.output});
      break;
    case CheckOutcome::Kind::failed_with_message:
      ++tally.failed;
      // The message joins the output because the list entry has no field for the outcome, and the
      // reason would otherwise be lost to the summary.
      tally.failures.push_back({finished.desc, finished.output + "note: " + outcome.message});
      break;
    case CheckOutcome::Kind::ignored:
      ++tally.ignored;
      tally.ignores.push_back({finished.desc, finished.output});
      break;
    case CheckOutcome::Kind::measured:
      ++tally.measured;
      break;
    case CheckOutcome::Kind::time_limit_exceeded:
      ++tally.failed;
      tally.time_failures.push_back({finished.desc, finished.output});
      break;
  }
}

// Holds what the steps of one run share. It owns none of it: options, writer, tally and settings
// are references and must outlive the object.
class Run {
 public:
  Run(const HarnessOptions& options, ReportWriter& writer, RunTally& tally,
      const RunLoopSettings& settings)
      : options_(options), writer_(writer), tally_(tally), settings_(settings) {}

  platform::Status starting(const CheckDesc& desc) {
    RunEvent e;
    e.kind = RunEvent::Kind::check_starting;
    e.desc = desc;
    return handle_event(e, writer_, tally_);
  }

  platform::Status running_long(const CheckDesc& desc) {
    RunEvent e;
    e.kind = RunEvent::Kind::check_running_long;
    e.desc = desc;
    return handle_event(e, writer_, tally_);
  }

  platform::Status finished(FinishedCheck finished) {
    RunEvent e;
    e.kind = RunEvent::Kind::check_finished;
    e.finished = std::move(finished);
    return handle_event(e, writer_, tally_);
  }

  // A check over its time limit stops a fail-fast run as well, since is_failure() counts it; an
  // ignored one does not.
  bool stops_run(const FinishedCheck& finished) const noexcept {
    return options_.fail_fast && finished.outcome.is_failure();
  }

  // Each gives whether fail-fast stopped the run.
  platform::Result<bool> one_worker(const std::vector<PlannedEntry>& checks, bool force_ignore,
                                    const ResultSender& queue);
  platform::Result<bool> several_workers(const std::vector<PlannedEntry>& checks,
                                         std::size_t workers, bool force_ignore,
                                         const ResultSender& queue);
  platform::Status benchmarks(const std::vector<PlannedEntry>& benchmarks,
                              const ResultSender& queue);

 private:
  const HarnessOptions& options_;
  ReportWriter& writer_;
  RunTally& tally_;
  const RunLoopSettings& settings_;
};

// Starts a check only after the one before it was received, joined and reported, so the next
// record on the queue belongs to the check just started.
platform::Result<bool> Run::one_worker(const std::vector<PlannedEntry>& checks, bool force_ignore,
                                       const ResultSender& queue) {
  for (const PlannedEntry& check : checks) {
    INTAKE_TRY(starting(check.entry.desc));
    std::optional<platform::Thread> thread =
        start_entry(options_, force_ignore, check.id, check.entry, queue);
    FinishedCheck result = queue->receive();
    // Joined before anything reads the outcome, because the join can still turn a pass into a
    // failure that fail-fast and the report must see.
    join_finished(result, thread);
    // Asked before the record is moved into finished(); the failing check is still reported before
    // the run stops.
    const bool stop = stops_run(result);
    INTAKE_TRY(finished(std::move(result)));
    if (stop) return true;
  }
  return false;
}

// Fills the free slots, waits for one result, reports it and starts again, so results are reported
// as they arrive and not in plan order. With 2 workers and 3 checks, the third starts after the
// first result is reported. `workers` must be at least 1, or the loop would wait for a result that
// no check sends; run_with_writer gives 0 and 1 to one_worker.
platform::Result<bool> Run::several_workers(const std::vector<PlannedEntry>& checks,
                                            std::size_t workers, bool force_ignore,
                                            const ResultSender& queue) {
  struct Deadline {
    CheckId id;
    CheckDesc desc;
    Clock::time_point at;
  };
  std::unordered_map<CheckId, std::optional<platform::Thread>> running;
  // Stays in time order without sorting: each deadline is a later reading of a steady clock plus
  // the same interval, so the earliest is at the front.
  std::deque<Deadline> deadlines;
  std::size_t pending = 0;
  std::size_t next = 0;

  while (pending > 0 || next < checks.size()) {
    while (pending < workers && next < checks.size()) {
      const PlannedEntry& check = checks[next++];
      const Clock::time_point deadline = Clock::now() + settings_.long_run_notice_after;
      INTAKE_TRY(starting(check.entry.desc));
      running.emplace(check.id, start_entry(options_, force_ignore, check.id, check.entry, queue));
      deadlines.push_back({check.id, check.entry.desc, deadline});
      ++pending;
    }

    std::optional<FinishedCheck> result;
    // A wait can end at the front deadline with no result; the due notices are then given and the
    // wait resumes. Once no deadline is left, it lasts until a result comes.
    while (!result) {
      result = deadlines.empty() ? std::optional(queue->receive())
                                 : queue->receive_until(deadlines.front().at);
      const Clock::time_point now = Clock::now();
      while (!deadlines.empty() && deadlines.front().at <= now) {
        const Deadline due = std::move(deadlines.front());
        deadlines.pop_front();
        // A finished check leaves its deadline in the queue, and this lookup drops it silently
        // when it comes due. As each deadline is popped first, a check gets at most one notice.
        if (running.contains(due.id)) INTAKE_TRY(running_long(due.desc));
      }
    }

    // Only now out of the running set, so that a check whose deadline passed
    // as its result arrived still got its notice first.
    std::optional<platform::Thread> thread;
    if (auto node = running.extract(result->id)) thread = std::move(node.mapped());
    join_finished(*result, thread);
    const bool stop = stops_run(*result);
    INTAKE_TRY(finished(std::move(*result)));
    --pending;
    if (stop) return true;
  }
  return false;
}

// Runs benchmarks one by one whatever the worker count, so that no other entry of this run
// disturbs the timing. Fail-fast is not asked here: a failed benchmark does not keep the next from
// starting.
platform::Status Run::benchmarks(const std::vector<PlannedEntry>& benchmarks,
                                 const ResultSender& queue) {
  for (const PlannedEntry& bench : benchmarks) {
    INTAKE_TRY(starting(bench.entry.desc));
    std::optional<platform::Thread> thread =
        start_entry(options_, false, bench.id, bench.entry, queue);
    FinishedCheck result = queue->receive();
    join_finished(result, thread);
    INTAKE_TRY(finished(std::move(result)));
  }
  return {};
}

}  // namespace

platform::Status handle_event(const RunEvent& event, ReportWriter& writer, RunTally& tally) {
  switch (event.kind) {
    case RunEvent::Kind::filtered_out:
      // Only noted for later; the writer first hears of the run with run_planned.
      tally.filtered_out = event.count;
      return {};
    case RunEvent::Kind::run_planned:
      tally.total = event.count;
      return writer.begin_run(event.count, event.shuffle_seed);
    case RunEvent::Kind::check_starting:
      return writer.check_starting(event.desc);
    case RunEvent::Kind::check_running_long:
      return writer.check_running_long(event.desc);
    case RunEvent::Kind::check_finished: {
      const FinishedCheck& f = event.finished;
      if (tally.run_log) INTAKE_TRY(tally.run_log->write_all(run_log_line(f)));
      // The writer is called before record(), so the tally it gets does not count this check yet:
      // at the third pass it still reads passed 2. If the log or the writer fails, the check is
      // not counted at all.
      INTAKE_TRY(writer.check_finished(f.desc, f.outcome, f.duration, f.output, tally));
      record(tally, f);
      return {};
    }
  }
  return {};
}

// Waits for the check's thread, which can still fail after it has sent a pass. Only a pass is
// overridden, so a failure keeps its own message. With no thread there is nothing to join and the
// outcome stands.
void join_finished(FinishedCheck& finished, std::optional<platform::Thread>& thread) {
  if (!thread) return;
  const bool failed = thread->join();
  thread.reset();
  if (failed && finished.outcome.kind == CheckOutcome::Kind::passed) {
    finished.outcome = CheckOutcome::failed_with("panicked after reporting success");
  }
}

platform::Result<bool> run_with_writer(const HarnessOptions& options,
                                       const std::vector<CheckEntry>& entries, ReportWriter& writer,
                                       RunTally& tally, const RunLoopSettings& settings) {
  // Taken before planning, so the suite's duration includes selection and the writer's opening.
  const Clock::time_point suite_start = Clock::now();
  RunPlan plan = plan_run(options, entries);

  RunEvent filtered;
  filtered.kind = RunEvent::Kind::filtered_out;
  filtered.count = plan.filtered_out;
  INTAKE_TRY(handle_event(filtered, writer, tally));
  const std::optional<std::uint64_t> seed = choose_shuffle_seed(options);
  RunEvent planned;
  planned.kind = RunEvent::Kind::run_planned;
  planned.count = plan.total();
  planned.shuffle_seed = seed;
  INTAKE_TRY(handle_event(planned, writer, tally));

  const std::size_t workers = worker_count(options);
  // Only the checks are shuffled; benchmarks keep registry order. Ids were given in plan_run and
  // move with their entries.
  if (seed) shuffle_checks(*seed, plan.checks);
  const ResultSender queue = std::make_shared<ResultQueue>();
  const bool force_ignore = !options.run_checks;

  Run run(options, writer, tally, settings);
  platform::Result<bool> stopped =
      workers <= 1 ? run.one_worker(plan.checks, force_ignore, queue)
                   : run.several_workers(plan.checks, workers, force_ignore, queue);
  if (!stopped.ok()) return std::move(stopped).error();
  // A fail-fast stop skips the benchmarks but still reaches end_run, so the report is closed
  // properly.
  if (!*stopped && options.run_benchmarks) INTAKE_TRY(run.benchmarks(plan.benchmarks, queue));

  tally.suite_duration = std::chrono::duration_cast<Duration>(Clock::now() - suite_start);
  return writer.end_run(tally);
}

platform::Status list_with_writer(const HarnessOptions& options,
                                  const std::vector<CheckEntry>& entries, ReportWriter& writer,
                                  ListingTally& tally) {
  INTAKE_TRY(writer.begin_listing());
  for (const CheckEntry& entry : select_entries(options, entries)) {
    const CheckDesc desc = CheckDesc::from(entry);
    std::string_view type_word = "test";
    if (entry.is_benchmark()) {
      type_word = "benchmark";
      ++tally.benchmarks;
    } else {
      ++tally.checks;
    }
    // Counted on top of the kind: an ignored benchmark raises both benchmarks and ignored.
    if (entry.ignore) ++tally.ignored;
    INTAKE_TRY(writer.list_entry(desc, type_word));
    if (tally.run_log) {
      std::string line(type_word);
      line += ' ';
      line += desc.name;
      line += '\n';
      INTAKE_TRY(tally.run_log->write_all(line));
    }
  }
  return writer.end_listing(tally);
}

}  // namespace harness
