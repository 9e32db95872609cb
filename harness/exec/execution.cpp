#include "harness/exec/execution.h"

#include <chrono>
#include <memory>
#include <string>
#include <utility>

#include "harness/check_contract.h"
#include "harness/exec/bencher.h"
#include "harness/exec/failure_payload.h"
#include "harness/exec/judgement.h"
#include "harness/output_capture.h"

namespace harness {
namespace {

// Routes the calling thread's printed output into a fresh buffer while it
// lives (when output is captured) and gives back the routing it found: the
// calling thread may itself be routed (a check run on a routed thread, a
// harness run inside a check).
class RoutedOutput {
 public:
  explicit RoutedOutput(bool capture) : capture_(capture) {
    if (capture_) route_thread_output(buffer_);
  }
  ~RoutedOutput() { end(); }
  RoutedOutput(const RoutedOutput&) = delete;
  RoutedOutput& operator=(const RoutedOutput&) = delete;

  // Gives back the outer routing now; the destructor then has nothing to do.
  void end() {
    if (capture_) route_thread_output(outer_);
    capture_ = false;
  }
  // The bytes captured so far, handed over.
  std::string take() { return buffer_->take(); }

 private:
  std::shared_ptr<CaptureBuffer> buffer_ = std::make_shared<CaptureBuffer>();
  std::shared_ptr<CaptureBuffer> outer_ = current_thread_route();
  bool capture_;
};

// A failure that did not come through `fail` has written no failure text
// yet; without one the report would show a failed check and no reason.
void describe_foreign_failure(const FailurePayload& payload) {
  std::string text = failure_text_header();
  text += "panicked with ";
  if (payload.is_text()) {
    text += "a thrown text:\n";
    text += payload.value;
  } else {
    text += "an exception of type `";
    text += payload.value;
    text += '`';
    if (!payload.detail.empty()) {
      text += ":\n";
      text += payload.detail;
    }
  }
  text += '\n';
  print_stderr(text);
}

// Calls the body; the payload of the way it failed, or nothing.
template <class Call>
std::optional<FailurePayload> call_body(Call&& call) {
  try {
    CheckResult result = call();
    if (!result.passed) return FailurePayload::text(std::move(result.message));
    return std::nullopt;
  } catch (CheckFailure& failure) {
    // Its text is written already; the message may hold a tool's whole
    // output and is not copied.
    return FailurePayload::text(failure.take_message());
  } catch (...) {
    FailurePayload payload = current_exception_payload();
    describe_foreign_failure(payload);
    return payload;
  }
}

void send_ignored(CheckId id, const RunnableEntry& entry, const ResultSender& sender) {
  FinishedCheck finished;
  finished.id = id;
  finished.desc = entry.desc;
  finished.outcome = CheckOutcome::ignored();
  sender->send(std::move(finished));
}

// What a check needs to deliver its result whatever befalls it once it has
// started, made before it starts: its place in the queue, already holding
// its id and description, and the message of the failure it reports when
// its result cannot be judged. Out of memory, the body, the judging and
// the result's own records all fail to allocate; this does not.
struct PreparedResult {
  ResultQueue::Slot slot;
  std::string unjudged_message;

  static PreparedResult make(CheckId id, const RunnableEntry& entry) {
    PreparedResult prepared{ResultQueue::reserve(),
                            "the result could not be judged: out of memory"};
    prepared.slot.record().id = id;
    prepared.slot.record().desc = entry.desc;
    return prepared;
  }
};

// Runs the body and fills in the result; throws only when memory or some
// other resource of the harness itself ran out.
void run_and_judge(const HarnessOptions& options, const RunnableEntry& entry, RoutedOutput& routed,
                   FinishedCheck& finished) {
  std::optional<std::chrono::steady_clock::time_point> started;
  if (options.time_limits) started = std::chrono::steady_clock::now();
  std::optional<FailurePayload> payload = call_body([&]() -> CheckResult {
    if (entry.bench_body != nullptr) {
      Bencher bencher(Bencher::Mode::single_run);
      return entry.bench_body(bencher);
    }
    if (entry.body == nullptr) return CheckResult::success();
    return entry.body();
  });
  std::optional<Duration> duration;
  if (started) {
    duration = std::chrono::duration_cast<Duration>(std::chrono::steady_clock::now() - *started);
  }
  routed.end();
  finished.output = routed.take();
  finished.duration = duration;
  finished.outcome = judge_outcome(entry.desc, payload, options.time_limits, duration);
}

// The thread of a started check: whatever happens in it, its result is sent.
void run_prepared_check(const HarnessOptions& options, const RunnableEntry& entry,
                        PreparedResult& prepared, const ResultSender& sender) noexcept {
  FinishedCheck& finished = prepared.slot.record();
  try {
    RoutedOutput routed(!options.no_capture);
    try {
      run_and_judge(options, entry, routed, finished);
    } catch (...) {
      // What the check printed is shown with the failure.
      routed.end();
      if (finished.output.empty()) finished.output = routed.take();
      throw;
    }
  } catch (...) {
    finished.outcome = CheckOutcome::failed_with(std::move(prepared.unjudged_message));
  }
  sender->deliver(std::move(prepared.slot));
}

}  // namespace

RunnableEntry RunnableEntry::from(const CheckEntry& entry) {
  RunnableEntry r;
  r.desc = CheckDesc::from(entry);
  r.body = entry.body;
  r.bench_body = entry.bench_body;
  return r;
}

void run_check(const HarnessOptions& options, CheckId id, const RunnableEntry& entry,
               const ResultSender& sender) {
  PreparedResult prepared = PreparedResult::make(id, entry);
  run_prepared_check(options, entry, prepared, sender);
}

void run_benchmark(const HarnessOptions& options, CheckId id, const RunnableEntry& entry,
                   const ResultSender& sender) {
  RoutedOutput routed(!options.no_capture);
  Bencher bencher(Bencher::Mode::measure);
  const std::optional<FailurePayload> payload =
      call_body([&]() -> CheckResult { return entry.bench_body(bencher); });
  routed.end();

  FinishedCheck finished;
  finished.id = id;
  finished.desc = entry.desc;
  finished.outcome = payload ? CheckOutcome::failed() : CheckOutcome::measured(bencher.summary());
  finished.output = routed.take();
  sender->send(std::move(finished));
}

std::optional<platform::Thread> start_entry(const HarnessOptions& options, bool force_ignore,
                                            CheckId id, const RunnableEntry& entry,
                                            const ResultSender& sender, std::size_t stack_size) {
  if (force_ignore || entry.desc.ignore) {
    send_ignored(id, entry, sender);
    return std::nullopt;
  }
  if (entry.is_benchmark()) {
    run_benchmark(options, id, entry, sender);
    return std::nullopt;
  }
  // The thread gets its own copies: under fail-fast it may outlive the run.
  auto prepared = std::make_shared<PreparedResult>(PreparedResult::make(id, entry));
  auto spawned =
      platform::spawn_thread(entry.desc.name, stack_size, [options, entry, prepared, sender] {
        run_prepared_check(options, entry, *prepared, sender);
      });
  if (spawned.ok()) return std::move(spawned).value();
  if (spawned.error().kind == platform::ErrorKind::would_block) {
    run_prepared_check(options, entry, *prepared, sender);
    return std::nullopt;
  }
  fatal("failed to spawn thread to run test: " + spawned.error().describe());
}

}  // namespace harness
