// Check execution: judging an ending, starting entries on named threads,
// output capture, benchmarks and the result queue.
#include "harness/exec/execution.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <new>
#include <stdexcept>
#include <string>
#include <thread>

#include "harness/exec/bencher.h"
#include "harness/exec/judgement.h"
#include "harness/exec/result_queue.h"
#include "harness/output_capture.h"
#include "harness/run/worker_count.h"
#include "platform/thread.h"

// Allocation that fails on demand: a thread that sets the flag gets
// std::bad_alloc from every allocation it makes from then on, the way a
// check's thread does once memory has run out. The flag is the thread's
// own, so the test's other threads go on.
namespace {
// Each thread starts with this false, and nothing sets it back. A thread that raises it can
// allocate nothing more until it ends, so only a body that runs on a thread of its own may do so.
// Raised on the calling thread, it would break the rest of the test program.
thread_local bool allocations_fail = false;
}  // namespace

// This replaces the allocator for the whole test program, and the standard library's default array
// and nothrow forms come through here as well. A size of 0 is raised to 1 because malloc(0) may
// return null, which would be mistaken for exhausted memory.
void* operator new(std::size_t size) {
  if (allocations_fail) throw std::bad_alloc();
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
// The pair of the replacement above; the compiler, seeing both inlined,
// takes malloc and free for a mismatch with new and delete.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif
// The flag is not consulted here, so a thread whose allocations fail can still unwind, run
// destructors and give memory back.
void operator delete(void* p) noexcept {
  std::free(p);
}
// The compiler may choose this form when it knows the size. free needs no size, so both forms do
// the same.
void operator delete(void* p, std::size_t) noexcept {
  std::free(p);
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

namespace harness {
namespace {

using namespace std::chrono_literals;

// SetUp runs before each TEST_F, so both installs are called many times in one process and have to
// bear repetition. The plain TEST cases start no entries and do without them.
class Execution : public ::testing::Test {
 protected:
  void SetUp() override {
    install_stream_routing();
    install_thread_start_hook();
  }
};

// The kind is integration, so these entries are measured against the integration limits.
// DurationOnlyWithTimeLimits relies on that when it sets its own.
CheckEntry make_entry(std::string_view name, CheckBody body) {
  CheckEntry e;
  e.name = name;
  e.body = body;
  e.kind = CheckKind::integration;
  e.source_path = "tests/unit/execution_test.cpp";
  e.start_line = 12;
  e.start_col = 4;
  return e;
}

// thread_failed stays false when no thread was started, so it says something only together with
// had_thread.
struct Started {
  bool had_thread = false;
  bool thread_failed = false;
  FinishedCheck finished;
};

// Runs one entry to its end and collects what came of it. With a thread, the result arrives
// through the queue while the thread may still be running. Without one, for an ignored entry or a
// measured benchmark, it is already queued when start_entry returns. The default id of 7 is what
// CheckRunsOnThreadNamedExactlyAfterIt looks for in the result.
Started run_entry(const HarnessOptions& options, const RunnableEntry& entry,
                  bool force_ignore = false, CheckId id = 7) {
  auto queue = std::make_shared<ResultQueue>();
  std::optional<platform::Thread> thread =
      start_entry(options, force_ignore, id, entry, queue, worker_stack_size());
  Started s;
  s.had_thread = thread.has_value();
  // This waits without a deadline, so an entry that never sends a result would hang the test here.
  // The out-of-memory test calls start_entry itself for that reason.
  s.finished = queue->receive();
  // join returns true when the thread was ended by an exception that got out of it. Joining also
  // means that whatever the body wrote to globals can be read without a race once this function
  // returns.
  if (thread) s.thread_failed = thread->join();
  return s;
}

// For entries that need nothing set on the RunnableEntry. A test that sets single_run has to build
// one and call the other overload.
Started run_entry(const HarnessOptions& options, const CheckEntry& entry,
                  bool force_ignore = false) {
  return run_entry(options, RunnableEntry::from(entry), force_ignore);
}

// ---- judging ------------------------------------------------------------

CheckDesc desc_expecting(FailureExpectation::Mode mode, std::string text = {}) {
  // The path, line and column set below reappear as "checks/intake_checks.cpp:41:6" in the
  // expected messages of both judgement tables, so a change here has to be made there too.
  CheckDesc d;
  d.name = "judged";
  d.expected_failure = mode;
  d.expected_text = std::move(text);
  d.kind = CheckKind::integration;
  d.source_path = "checks/intake_checks.cpp";
  d.start_line = 41;
  d.start_col = 6;
  return d;
}

// Turns an outcome into one string, so that a table row can state kind and message together and a
// mismatch prints readably. Only failed_with_message carries its message into the text.
std::string describe(const CheckOutcome& o) {
  // There is no default label, so a compiler that warns about unhandled enumerators can point here
  // when a kind is added.
  switch (o.kind) {
    case CheckOutcome::Kind::passed:
      return "Passed";
    case CheckOutcome::Kind::failed:
      return "Failed";
    case CheckOutcome::Kind::failed_with_message:
      return "FailedWithMessage: " + o.message;
    case CheckOutcome::Kind::ignored:
      return "Ignored";
    case CheckOutcome::Kind::measured:
      return "Measured";
    case CheckOutcome::Kind::time_limit_exceeded:
      return "TimeLimitExceeded";
  }
  return "?";
}

// Limits and duration are both absent in every call, so the outcome depends on the expectation and
// the payload alone. With mode none a payload of either sort fails, with any either sort passes,
// and with_text wants a text payload that contains the expected string.
TEST(Judgement, ExpectationTable) {
  using Mode = FailureExpectation::Mode;
  const std::optional<FailurePayload> none;
  const auto text = [](std::string t) { return std::optional(FailurePayload::text(std::move(t))); };
  const auto other = [](std::string t) {
    return std::optional(FailurePayload::of_type(std::move(t)));
  };
  struct Row {
    CheckDesc desc;
    std::optional<FailurePayload> payload;
    std::string expected;
  };
  // With an empty source path the message must end after "as expected", with no " at
  // path:line:col".
  CheckDesc no_source = desc_expecting(Mode::with_text, "boom");
  no_source.source_path.clear();
  // For the expected text "boom", "big boom" passes because it contains it, while "BOOM" fails
  // because case counts. A payload that is not text fails whatever it holds, and the message names
  // its type. The last row has a line break and a quotation mark in its strings to show that both
  // appear escaped in the message.
  const Row rows[] = {
      {desc_expecting(Mode::none), none, "Passed"},
      {desc_expecting(Mode::none), text("boom"), "Failed"},
      {desc_expecting(Mode::none), other("int"), "Failed"},
      {desc_expecting(Mode::any), text("whatever"), "Passed"},
      {desc_expecting(Mode::any), other("int"), "Passed"},
      {desc_expecting(Mode::any), none,
       "FailedWithMessage: test did not panic as expected at checks/intake_checks.cpp:41:6"},
      {desc_expecting(Mode::with_text, "boom"), none,
       "FailedWithMessage: test did not panic as expected at checks/intake_checks.cpp:41:6"},
      {no_source, none, "FailedWithMessage: test did not panic as expected"},
      {desc_expecting(Mode::with_text, "boom"), text("big boom"), "Passed"},
      {desc_expecting(Mode::with_text, "boom"), text("bang"),
       "FailedWithMessage: panic did not contain expected string\n"
       "      panic message: \"bang\"\n"
       " expected substring: \"boom\""},
      {desc_expecting(Mode::with_text, "boom"), text("BOOM"),
       "FailedWithMessage: panic did not contain expected string\n"
       "      panic message: \"BOOM\"\n"
       " expected substring: \"boom\""},
      {desc_expecting(Mode::with_text, "boom"), other("std::runtime_error"),
       "FailedWithMessage: expected panic with string value,\n"
       " found non-string value: `std::runtime_error`\n"
       "     expected substring: \"boom\""},
      {desc_expecting(Mode::with_text, "a\"b"), text("line\none"),
       "FailedWithMessage: panic did not contain expected string\n"
       "      panic message: \"line\\none\"\n"
       " expected substring: \"a\\\"b\""},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(describe(judge_outcome(row.desc, row.payload, std::nullopt, std::nullopt)),
              row.expected);
  }
}

// The time rule comes after the ordinary judgement and can only turn a pass into
// time_limit_exceeded. It needs limits with enforce set and a measured duration; without any one
// of these the check keeps its pass.
TEST(Judgement, TimeRuleFailsOnlyPassingChecksAtCriticalUnderEnforce) {
  using Mode = FailureExpectation::Mode;
  TimeLimits enforced;
  enforced.enforce = true;
  TimeLimits reported;  // time reporting alone
  const std::optional<FailurePayload> none;
  const auto boom = std::optional(FailurePayload::text("boom"));
  CheckDesc unknown = desc_expecting(Mode::none);
  unknown.kind = CheckKind::unknown;
  CheckDesc unit = desc_expecting(Mode::none);
  unit.kind = CheckKind::unit;
  struct Row {
    CheckDesc desc;
    std::optional<FailurePayload> payload;
    std::optional<TimeLimits> limits;
    std::optional<Duration> duration;
    std::string expected;
  };
  // The default critical limits are inclusive: an integration check passes at 999,999,999ns and
  // fails at 1000ms, a unit check turns at 100ms and an unknown one at 120s. An unexpected "boom"
  // at 5s stays Failed, but an expected "boom" at 2s counts as a pass first and is then over the
  // limit. An expected failure that never came keeps its own message, however long the check took.
  const Row rows[] = {
      {desc_expecting(Mode::none), none, enforced, 1000ms, "TimeLimitExceeded"},
      {desc_expecting(Mode::none), none, enforced, 999'999'999ns, "Passed"},
      {desc_expecting(Mode::none), boom, enforced, 5s, "Failed"},
      {desc_expecting(Mode::with_text, "boom"), boom, enforced, 2s, "TimeLimitExceeded"},
      {desc_expecting(Mode::any), none, enforced, 2s,
       "FailedWithMessage: test did not panic as expected at checks/intake_checks.cpp:41:6"},
      {desc_expecting(Mode::none), none, reported, 5s, "Passed"},
      {desc_expecting(Mode::none), none, enforced, std::nullopt, "Passed"},
      {desc_expecting(Mode::none), none, std::nullopt, 5s, "Passed"},
      {unknown, none, enforced, 119s, "Passed"},
      {unknown, none, enforced, 120s, "TimeLimitExceeded"},
      {unit, none, enforced, 99ms, "Passed"},
      {unit, none, enforced, 100ms, "TimeLimitExceeded"},
  };
  for (const Row& row : rows) {
    // All the rows are named "judged", so the kind number is what helps to find a failing one.
    EXPECT_EQ(describe(judge_outcome(row.desc, row.payload, row.limits, row.duration)),
              row.expected)
        << row.desc.name << " kind " << static_cast<int>(row.desc.kind);
  }
}

TEST(Judgement, QuotingEscapesWhatWouldNotShow) {
  const std::pair<std::string, std::string> cases[] = {
      {"plain text", "\"plain text\""},
      {"say \"hi\" \\ there", "\"say \\\"hi\\\" \\\\ there\""},
      {std::string("\t\r\n\0", 4), "\"\\t\\r\\n\\0\""},
      {"it's", "\"it's\""},
      {"\x01\x1b\x7f", "\"\\u{1}\\u{1b}\\u{7f}\""},
      {"\xc2\x85", "\"\\u{85}\""},  // a C1 control
      {"zero\xe2\x80\x8bwidth", "\"zero\\u{200b}width\""},
      {"caf\xc3\xa9 \xe2\x9c\x93", "\"caf\xc3\xa9 \xe2\x9c\x93\""},  // printable stays
      {"bad\xff", "\"bad\xef\xbf\xbd\""},                            // ill-formed: U+FFFD
      {"", "\"\""},
  };
  for (const auto& [input, quoted] : cases) EXPECT_EQ(quote_text(input), quoted);
}

// ---- payloads -----------------------------------------------------------

TEST(FailurePayloads, ThrownValuesAreTextOrNamedByType) {
  // The payload is taken inside the handler, because the exception is current only there. If the
  // thrower returns normally, the fallback text matches none of the values expected below, so the
  // test still fails.
  const auto payload_of = [](auto thrower) {
    try {
      thrower();
    } catch (...) {
      return current_exception_payload();
    }
    return FailurePayload::text("nothing thrown");
  };
  // A std::string, a string literal and a CheckFailure all count as text. Other types give the
  // type's name as the value, and for a standard exception the what() text goes into detail.
  const FailurePayload s = payload_of([] { throw std::string("a string"); });
  EXPECT_TRUE(s.is_text());
  EXPECT_EQ(s.value, "a string");
  const FailurePayload c = payload_of([] { throw "a literal"; });
  EXPECT_TRUE(c.is_text());
  EXPECT_EQ(c.value, "a literal");
  const FailurePayload f = payload_of([] {
    throw CheckFailure("the message", SourcePosition{"x.cpp", 1, 2});
  });
  EXPECT_TRUE(f.is_text());
  EXPECT_EQ(f.value, "the message");
  const FailurePayload i = payload_of([] { throw 42; });
  EXPECT_FALSE(i.is_text());
  EXPECT_EQ(i.value, "int");
  const FailurePayload r = payload_of([] { throw std::runtime_error("no"); });
  EXPECT_FALSE(r.is_text());
  EXPECT_EQ(r.value, "std::runtime_error");
  EXPECT_EQ(r.detail, "no");
}

// ---- starting entries ---------------------------------------------------

std::string seen_thread_name;

TEST_F(Execution, CheckRunsOnThreadNamedExactlyAfterIt) {
  // At 36 characters the name is well past the 15 that Linux keeps for a thread, so a name read
  // back from the system would come out cut short there.
  static constexpr std::string_view name = "stdin_body_accepted_with_a_long_name";
  const CheckEntry e = make_entry(name, [] {
    const std::string* n = platform::current_thread_name();
    seen_thread_name = n != nullptr ? *n : "<none>";
    return CheckResult::success();
  });
  const Started s = run_entry(HarnessOptions{}, e);
  EXPECT_TRUE(s.had_thread);
  EXPECT_FALSE(s.thread_failed);
  EXPECT_EQ(seen_thread_name, name);
  EXPECT_EQ(s.finished.id, 7u);
  EXPECT_EQ(s.finished.desc.name, name);
  EXPECT_EQ(s.finished.outcome.kind, CheckOutcome::Kind::passed);
  EXPECT_FALSE(s.finished.duration.has_value());
  EXPECT_EQ(s.finished.output, "");
}

// Limits that are present but not enforced only add the duration to the result. The second run
// enforces them. The body sleeps for at least 30ms, beyond both 10ms and 20ms, so a slow machine
// can only push it further over.
TEST_F(Execution, DurationOnlyWithTimeLimits) {
  const CheckEntry e = make_entry("sleeper", [] {
    std::this_thread::sleep_for(30ms);
    return CheckResult::success();
  });
  HarnessOptions timed;
  timed.time_limits = TimeLimits{};
  const Started s = run_entry(timed, e);
  ASSERT_TRUE(s.finished.duration.has_value());
  EXPECT_GE(*s.finished.duration, 30ms);
  EXPECT_EQ(s.finished.outcome.kind, CheckOutcome::Kind::passed);

  timed.time_limits->enforce = true;
  timed.time_limits->integration = {10ms, 20ms};
  EXPECT_EQ(run_entry(timed, e).finished.outcome.kind, CheckOutcome::Kind::time_limit_exceeded);
}

TEST_F(Execution, PrintedTextThenFailureTextInOrder) {
  // The return type is spelled out because a lambda without a return statement would be deduced to
  // return void. The same holds for the other bodies that end in fail or throw.
  const CheckEntry e = make_entry("prints_then_fails", []() -> CheckResult {
    std::cout << "to stdout\n";
    std::cerr << "to stderr" << std::endl;
    std::clog << "to clog\n";
    fail("the check's own message");
  });
  const Started s = run_entry(HarnessOptions{}, e);
  EXPECT_EQ(s.finished.outcome.kind, CheckOutcome::Kind::failed);
  const std::string& out = s.finished.output;
  // rfind with position 0 tries only the start of the string, so this is a prefix test. It fixes
  // the order of the three streams and the empty line before the failure text. What follows the
  // opening parenthesis is left open, since it can differ from run to run.
  EXPECT_EQ(out.rfind("to stdout\nto stderr\nto clog\n\nthread 'prints_then_fails' (", 0), 0u)
      << out;
  // The later searches start from this position, so the pieces must follow one another. The line
  // number after the file name is not compared, so edits further up do not break the test.
  const auto panicked = out.find(") panicked at tests");
  ASSERT_NE(panicked, std::string::npos) << out;
  EXPECT_NE(out.find("execution_test.cpp:", panicked), std::string::npos) << out;
  EXPECT_NE(out.find(":\nthe check's own message\n", panicked), std::string::npos) << out;
}

// Neither the printed line nor the failure text may end up in the result when capture is off; the
// outcome is judged as usual.
TEST_F(Execution, NoCaptureLeavesOutputEmpty) {
  const CheckEntry e = make_entry("uncaptured", []() -> CheckResult {
    std::cout << "[uncaptured check output]\n";
    fail("uncaptured failure");
  });
  HarnessOptions options;
  options.no_capture = true;
  const Started s = run_entry(options, e);
  EXPECT_EQ(s.finished.outcome.kind, CheckOutcome::Kind::failed);
  EXPECT_EQ(s.finished.output, "");
}

TEST_F(Execution, ThreadsStartedByCheckPrintIntoItsBuffer) {
  // Each thread is joined before the next text is printed, which fixes the order of the expected
  // output. The joins also make sure that all the printing is over before the check returns.
  const CheckEntry e = make_entry("starts_threads", [] {
    std::cout << "check itself\n";
    auto helper = platform::spawn_thread("helper", 256 * 1024, [] {
      std::cout << "from helper\n";
      // A helper's own helper inherits the same buffer.
      auto inner = platform::spawn_thread("inner", 256 * 1024, [] { std::cerr << "from inner\n"; });
      if (inner.ok()) inner->join();
    });
    if (!helper.ok()) return CheckResult::failure("no helper thread");
    helper->join();
    // One that fails while printing: what it printed is still there.
    auto failing = platform::spawn_thread("failing_helper", 256 * 1024, [] {
      std::cout << "before throwing\n";
      // The exception ends only the helper. The check ignores what join returns and still passes,
      // and the exact comparison below shows that the throw adds no text to the buffer.
      throw 5;
    });
    if (failing.ok()) failing->join();
    return CheckResult::success();
  });
  const Started s = run_entry(HarnessOptions{}, e);
  EXPECT_EQ(s.finished.outcome.kind, CheckOutcome::Kind::passed);
  EXPECT_EQ(s.finished.output, "check itself\nfrom helper\nfrom inner\nbefore throwing\n");
}

// The meeting point of the two bodies: each adds one and then waits until it reads 2.
std::atomic<int> concurrent_started{0};

// The marker is a template argument, so each body is a plain function that needs no captured
// state.
template <char Marker>
CheckResult print_markers() {
  ++concurrent_started;
  // Both checks must be printing at the same time for the test to mean anything.
  const auto give_up = std::chrono::steady_clock::now() + 5s;
  while (concurrent_started.load() < 2 && std::chrono::steady_clock::now() < give_up) {
    std::this_thread::yield();
  }
  // Writing one byte at a time and yielding after every 50 gives the two threads many chances to
  // interleave. Bytes routed to the wrong buffer would then show up in the outputs.
  for (int i = 0; i < 2000; ++i) {
    std::cout << Marker;
    if (i % 50 == 0) std::this_thread::yield();
  }
  return CheckResult::success();
}

TEST_F(Execution, ConcurrentChecksNeverSeeEachOthersBytes) {
  const RunnableEntry a = RunnableEntry::from(make_entry("prints_a", &print_markers<'a'>));
  const RunnableEntry b = RunnableEntry::from(make_entry("prints_b", &print_markers<'b'>));
  auto queue = std::make_shared<ResultQueue>();
  auto ta = start_entry(HarnessOptions{}, false, 0, a, queue, worker_stack_size());
  auto tb = start_entry(HarnessOptions{}, false, 1, b, queue, worker_stack_size());
  ASSERT_TRUE(ta && tb);
  FinishedCheck first = queue->receive();
  FinishedCheck second = queue->receive();
  ta->join();
  tb->join();
  EXPECT_EQ(concurrent_started.load(), 2);
  // The results may arrive in either order, so the id decides which marker to expect. Comparing
  // against exactly 2000 copies catches lost bytes as well as foreign ones.
  for (const FinishedCheck* f : {&first, &second}) {
    const char marker = f->id == 0 ? 'a' : 'b';
    EXPECT_EQ(f->output, std::string(2000, marker)) << f->desc.name;
  }
}

TEST_F(Execution, IgnoredIsSentAtOnceWithoutThread) {
  CheckEntry e = make_entry("ignored_one", []() -> CheckResult { fail("must not run"); });
  e.ignore = true;
  e.ignore_message = "not today";
  for (const bool force : {false, true}) {
    CheckEntry entry = e;
    // With force false the entry's own flag is set, with force true it is cleared, so each pass
    // exercises one cause of ignoring alone. The body fails if it is ever run.
    entry.ignore = !force;  // one by its own flag, one forced
    auto queue = std::make_shared<ResultQueue>();
    const auto thread = start_entry(HarnessOptions{}, force, 3, RunnableEntry::from(entry), queue,
                                    worker_stack_size());
    EXPECT_FALSE(thread.has_value());
    // Already in the queue when start_entry returns.
    const auto f = queue->receive_until(std::chrono::steady_clock::now());
    ASSERT_TRUE(f.has_value());
    EXPECT_EQ(f->outcome.kind, CheckOutcome::Kind::ignored);
    EXPECT_EQ(f->id, 3u);
    EXPECT_FALSE(f->duration.has_value());
    EXPECT_EQ(f->output, "");
  }
}

// Memory runs out in the body: whatever the body does then, a result
// arrives (a check that sends none would keep the run waiting for ever),
// with what the check printed before.
TEST_F(Execution, CheckOutOfMemoryStillDeliversItsResult) {
  struct Case {
    const char* what;
    CheckBody body;
    CheckOutcome::Kind kind;
    const char* message;
  };
  // Every body prints before it raises the flag, because printing may itself allocate. From then
  // on, judging and sending on that thread have to manage without new memory. A plain pass must
  // still arrive as passed, while the two that throw are expected to arrive with the fixed
  // out-of-memory message.
  const Case cases[] = {
      {"passes",
       [] {
         std::cout << "printed before";
         allocations_fail = true;
         return CheckResult::success();
       },
       CheckOutcome::Kind::passed, ""},
      {"throws a value of its own",
       []() -> CheckResult {
         std::cout << "printed before";
         allocations_fail = true;
         throw 42;
       },
       CheckOutcome::Kind::failed_with_message, "the result could not be judged: out of memory"},
      {"fails",
       []() -> CheckResult {
         std::cout << "printed before";
         allocations_fail = true;
         fail("gone");
       },
       CheckOutcome::Kind::failed_with_message, "the result could not be judged: out of memory"},
  };
  for (const Case& c : cases) {
    auto queue = std::make_shared<ResultQueue>();
    std::optional<platform::Thread> thread =
        start_entry(HarnessOptions{}, false, 5, RunnableEntry::from(make_entry(c.what, c.body)),
                    queue, worker_stack_size());
    ASSERT_TRUE(thread.has_value()) << c.what;
    // The deadline turns a result that never comes into a test failure, where run_entry would wait
    // for ever.
    const std::optional<FinishedCheck> f =
        queue->receive_until(std::chrono::steady_clock::now() + 20s);
    ASSERT_TRUE(f.has_value()) << c.what << ": no result";
    EXPECT_FALSE(thread->join()) << c.what << ": the thread ended by an exception";
    EXPECT_EQ(f->id, 5u) << c.what;
    EXPECT_EQ(f->desc.name, c.what);
    EXPECT_EQ(f->outcome.kind, c.kind) << c.what;
    EXPECT_EQ(f->outcome.message, c.message) << c.what;
    EXPECT_EQ(f->output, "printed before") << c.what;
  }
}

// A failure that is returned is judged just like one that is thrown with text. "big boom" contains
// "boom" and so meets the first expectation, but not "bang".
TEST_F(Execution, ReturnedFailureIsTextPayload) {
  CheckEntry plain = make_entry("returns_failure", [] { return CheckResult::failure("big boom"); });
  EXPECT_EQ(run_entry(HarnessOptions{}, plain).finished.outcome.kind, CheckOutcome::Kind::failed);
  CheckEntry expecting = plain;
  expecting.expected_failure = FailureExpectation::with("boom");
  EXPECT_EQ(run_entry(HarnessOptions{}, expecting).finished.outcome.kind,
            CheckOutcome::Kind::passed);
  expecting.expected_failure = FailureExpectation::with("bang");
  EXPECT_EQ(describe(run_entry(HarnessOptions{}, expecting).finished.outcome),
            "FailedWithMessage: panic did not contain expected string\n"
            "      panic message: \"big boom\"\n"
            " expected substring: \"bang\"");
}

// An exception of a foreign type must be caught on the check's thread, judged against the
// expectation and described in the output. The thread itself ends normally.
TEST_F(Execution, ForeignThrowsAreCaughtJudgedAndDescribed) {
  CheckEntry by_int = make_entry("throws_int", []() -> CheckResult { throw 42; });
  by_int.expected_failure = FailureExpectation::with("boom");
  const Started s = run_entry(HarnessOptions{}, by_int);
  EXPECT_FALSE(s.thread_failed);
  EXPECT_EQ(describe(s.finished.outcome),
            "FailedWithMessage: expected panic with string value,\n"
            " found non-string value: `int`\n"
            "     expected substring: \"boom\"");
  EXPECT_NE(s.finished.output.find("thread 'throws_int' ("), std::string::npos);
  EXPECT_NE(s.finished.output.find("an exception of type `int`"), std::string::npos);

  CheckEntry by_string =
      make_entry("throws_string", []() -> CheckResult { throw std::string("big boom"); });
  by_string.expected_failure = FailureExpectation::with("boom");
  CheckEntry by_error =
      make_entry("throws_error", []() -> CheckResult { throw std::out_of_range("index 9 of 3"); });
  const Started u = run_entry(HarnessOptions{}, by_error);
  // No expectation is set here, so the exception is a plain failure. The output gives the type
  // first and the what() text on the next line.
  EXPECT_EQ(u.finished.outcome.kind, CheckOutcome::Kind::failed);
  EXPECT_NE(u.finished.output.find("an exception of type `std::out_of_range`:\nindex 9 of 3\n"),
            std::string::npos)
      << u.finished.output;

  const Started t = run_entry(HarnessOptions{}, by_string);
  EXPECT_EQ(t.finished.outcome.kind, CheckOutcome::Kind::passed);
  // The failure text is captured even when the failure was expected and the check passes.
  EXPECT_NE(t.finished.output.find("big boom\n"), std::string::npos);
}

// ---- benchmarks ---------------------------------------------------------

std::atomic<int> bench_calls{0};
// Shared by two benchmark tests, each of which overwrites it with the name of the thread its body
// ran on.
std::string bench_thread;

TEST_F(Execution, BenchmarkRunsMeasuredOnCallingThread) {
  CheckEntry e;
  e.name = "adds_up";
  e.bench_body = [](Bencher& b) {
    // The pointer is dereferenced unchecked, so the calling thread must have a name. The test
    // expects "main".
    bench_thread = *platform::current_thread_name();
    std::cout << "bench prints\n";
    b.set_time_budget(20ms);
    b.iter([] {
      ++bench_calls;
      return bench_calls.load();
    });
    return CheckResult::success();
  };
  HarnessOptions options;
  options.run_benchmarks = true;
  // The single-run test counts in the same variable, so each of the two starts from 0 and does not
  // depend on the order of the tests.
  bench_calls = 0;
  const Started s = run_entry(options, e);
  EXPECT_FALSE(s.had_thread);
  EXPECT_EQ(bench_thread, "main");
  ASSERT_EQ(s.finished.outcome.kind, CheckOutcome::Kind::measured);
  const BenchSummary& b = s.finished.outcome.bench;
  // Timings vary between machines, so only a low bound on the calls and the order of min, median
  // and max are checked.
  EXPECT_GT(bench_calls.load(), 5);
  EXPECT_LE(b.min, b.median);
  EXPECT_LE(b.median, b.max);
  EXPECT_GT(b.max, 0.0);
  EXPECT_FALSE(s.finished.duration.has_value());
  // Output is captured although the benchmark runs on the calling thread and has no thread of its
  // own.
  EXPECT_EQ(s.finished.output, "bench prints\n");
}

TEST_F(Execution, BenchmarkWithoutMeasurementOrFailing) {
  CheckEntry idle;
  idle.name = "never_measures";
  // The body sets a byte count but never calls iter. It still counts as measured, with times of
  // zero, and the lower bound of 1 on the divisor keeps the rate from dividing by zero.
  idle.bench_body = [](Bencher& b) {
    b.set_bytes(1000);
    return CheckResult::success();
  };
  HarnessOptions options;
  options.run_benchmarks = true;
  const Started s = run_entry(options, idle);
  ASSERT_EQ(s.finished.outcome.kind, CheckOutcome::Kind::measured);
  EXPECT_EQ(s.finished.outcome.bench.median, 0.0);
  EXPECT_EQ(s.finished.outcome.bench.max, 0.0);
  EXPECT_EQ(s.finished.outcome.bench.mb_per_second, 1'000'000u);  // 1000 × 1000 / max(1, 0)

  CheckEntry failing = idle;
  failing.bench_body = [](Bencher&) -> CheckResult { fail("bench broke"); };
  failing.expected_failure = FailureExpectation::any();  // does not apply to benchmarks
  const Started f = run_entry(options, failing);
  // If the expectation applied, this would be passed, as in the rows with mode any in the
  // judgement table.
  EXPECT_EQ(f.finished.outcome.kind, CheckOutcome::Kind::failed);
  EXPECT_NE(f.finished.output.find("bench broke"), std::string::npos);
}

TEST_F(Execution, SingleRunBenchmarkRunsCodeOnceAsCheck) {
  CheckEntry e;
  e.name = "converted";
  e.kind = CheckKind::integration;
  e.bench_body = [](Bencher& b) {
    bench_thread = *platform::current_thread_name();
    b.iter([] { ++bench_calls; });
    return CheckResult::success();
  };
  // single_run belongs to the RunnableEntry, so the entry is converted here first. Run this way,
  // the benchmark gets a thread named after it, iter calls its code exactly once, and the outcome
  // is passed instead of measured.
  RunnableEntry r = RunnableEntry::from(e);
  r.single_run = true;
  bench_calls = 0;
  const Started s = run_entry(HarnessOptions{}, r);
  EXPECT_TRUE(s.had_thread);
  EXPECT_EQ(bench_thread, "converted");
  EXPECT_EQ(bench_calls.load(), 1);
  EXPECT_EQ(s.finished.outcome.kind, CheckOutcome::Kind::passed);
}

TEST(BencherSampling, SamplesStayWithinBudgetAndBounds) {
  Bencher b;
  b.set_time_budget(30ms);
  std::uint64_t x = 1;
  const auto start = std::chrono::steady_clock::now();
  b.iter([&x] {
    // Each call starts from the value the last one left, so the calls form a chain. The arithmetic
    // is unsigned, so overflow wraps and is well defined.
    x = x * 6364136223846793005ULL + 1442695040888963407ULL;
    return x;
  });
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_GE(b.samples().size(), 5u);
  EXPECT_LE(b.samples().size(), 50u);
  // The limit is far above the 30ms budget to leave room for a busy machine. It is there to catch
  // a loop that ignores its budget.
  EXPECT_LT(took, 2s);
  const BenchSummary s = b.summary();
  EXPECT_LE(s.min, s.median);
  EXPECT_LE(s.median, s.max);
  EXPECT_GT(s.median, 0.0);
  EXPECT_LT(s.median, 1e6);  // a multiply-add is far below a millisecond
}

// ---- the result queue ---------------------------------------------------

TEST(ResultQueueOrder, ManySendersOneReceiverFirstInFirstOut) {
  // The sender threads capture this pointer by value, so each holds a share of the queue for as
  // long as it runs.
  auto queue = std::make_shared<ResultQueue>();
  // A deadline already in the past must give an empty result at once. The next call checks the
  // other side: with nothing sent, it may not return before its 50ms are over.
  EXPECT_FALSE(queue->receive_until(std::chrono::steady_clock::now() - 1s).has_value());
  const auto before = std::chrono::steady_clock::now();
  EXPECT_FALSE(queue->receive_until(before + 50ms).has_value());
  EXPECT_GE(std::chrono::steady_clock::now() - before, 50ms);

  std::thread sender([queue] {
    // The pause makes it likely that the receiver is already blocked when the first result is
    // sent, so the wake-up is tested too.
    std::this_thread::sleep_for(100ms);
    for (CheckId id = 0; id < 100; ++id) {
      FinishedCheck f;
      f.id = id;
      queue->send(std::move(f));
    }
  });
  // Blocks until the sender wakes; nothing is lost or reordered.
  for (CheckId id = 0; id < 100; ++id) EXPECT_EQ(queue->receive().id, id);
  sender.join();

  // Two senders now run at once. Their ids lie in separate ranges, 0 to 499 and 1000 to 1499, so
  // each id tells who sent it.
  std::thread a([queue] {
    for (CheckId id = 0; id < 500; ++id) {
      FinishedCheck f;
      f.id = id;
      queue->send(std::move(f));
    }
  });
  std::thread b([queue] {
    for (CheckId id = 1000; id < 1500; ++id) {
      FinishedCheck f;
      f.id = id;
      queue->send(std::move(f));
    }
  });
  CheckId next_a = 0;
  CheckId next_b = 1000;
  // Exactly 500 + 500 results are taken before the joins. A lost one would leave the last receive
  // waiting.
  for (int i = 0; i < 1000; ++i) {
    const CheckId id = queue->receive().id;
    // How the two senders interleave is left open, but each one's own order must hold. Arrivals of
    // 0, 1000, 1, 1001 are fine, while 1 before 0 fails against next_a.
    if (id < 1000) {
      EXPECT_EQ(id, next_a++);
    } else {
      EXPECT_EQ(id, next_b++);
    }
  }
  a.join();
  b.join();
}

}  // namespace
}  // namespace harness
