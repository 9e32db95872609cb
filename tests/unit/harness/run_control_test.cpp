// Run control on the main thread: selection, ids, order and shuffle, one
// worker and several, long-run notices, fail-fast, events, tally, run log
// and listing; driven over a synthetic registry against a recording writer.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "harness/exec/bencher.h"
#include "harness/exec/result_queue.h"
#include "harness/output_capture.h"
#include "harness/run/run_log.h"
#include "harness/run/run_loop.h"
#include "harness/run/selection.h"
#include "harness/run/shuffle.h"
#include "harness/run/worker_count.h"
#include "platform/fs.h"
#include "platform/thread.h"
#include "tests/unit/harness_probe_run.h"
#include "tests/unit/recording_writer.h"

namespace harness {
namespace {

using namespace std::chrono_literals;
using test_support::RecordingWriter;
using Strings = std::vector<std::string>;

CheckResult passes() {
  return CheckResult::success();
}
// No return follows, so the body relies on fail never coming back to its caller.
CheckResult fails() {
  fail("boom");
}
// The delay keeps the check running for a while before it fails, so a loop with one worker that
// started the next check too early would show it in the events.
CheckResult fails_slowly() {
  std::this_thread::sleep_for(100ms);
  fail("late boom");
}
// A check that passes after `ms` milliseconds.
template <int ms>
CheckResult takes() {
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
  return CheckResult::success();
}
// The text goes through std::cout and reaches the check's own output by way of the stream routing
// that run installs.
CheckResult prints() {
  std::cout << "printed by the check\n";
  return CheckResult::success();
}
// A benchmark body with a budget of 10 ms, which keeps the runs that measure it short.
CheckResult bench_measures(Bencher& b) {
  b.set_time_budget(10ms);
  int x = 0;
  b.iter([&x] { return ++x; });
  return CheckResult::success();
}

// The entry keeps a view of the name, so the text must outlive it. A literal does; a std::string
// has to stay alive and in place.
CheckEntry check(std::string_view name, CheckBody body = &passes) {
  CheckEntry e;
  e.name = name;
  e.body = body;
  e.kind = CheckKind::integration;
  return e;
}

// Sets the benchmark body and leaves the plain body unset; the tests use such an entry both
// measured and converted to a single-run check.
CheckEntry bench(std::string_view name, BenchBody body = &bench_measures) {
  CheckEntry e;
  e.name = name;
  e.bench_body = body;
  return e;
}

// The body fails on purpose: if an ignored check were run after all, it would turn up as a failure
// instead of passing unnoticed.
CheckEntry ignored(std::string_view name, std::optional<std::string_view> message = std::nullopt) {
  CheckEntry e = check(name, &fails);
  e.ignore = true;
  e.ignore_message = message;
  return e;
}

HarnessOptions with_threads(std::size_t n) {
  HarnessOptions o;
  o.test_threads = n;
  return o;
}

// What one run leaves behind: the verdict or error, the events the writer recorded, and the final
// counts. The verdict starts as false, a placeholder that run overwrites.
struct Ran {
  platform::Result<bool> verdict = false;
  RecordingWriter writer;
  RunTally tally;
};

// Drives the run loop with a recording writer. The stream routing and the thread start hook are
// installed before the loop can start a check. The worker count is dereferenced without a test, so
// options should come from with_threads, which sets a count and keeps CHECK_THREADS out of the
// matter. The verdict is stored as it comes, and the caller tests it for an error before reading
// it.
Ran run(const HarnessOptions& options, const std::vector<CheckEntry>& entries,
        RunLoopSettings settings = {}) {
  install_stream_routing();
  install_thread_start_hook();
  Ran r;
  r.verdict =
      run_with_writer(options, entries, *worker_count(options), r.writer, r.tally, settings);
  return r;
}

// The names are chosen for the filters: "body" occurs in all three, "accepted" in the first and
// last, "stdin" in the last alone.
const std::vector<CheckEntry> three = {check("message_file_body_accepted"),
                                       check("positional_mangled_body_rejected"),
                                       check("stdin_body_accepted")};

// The names are copied into strings, so the result can be compared after the entries are gone.
Strings names_of(const std::vector<CheckEntry>& entries) {
  Strings out;
  for (const CheckEntry& e : entries) out.emplace_back(e.name);
  return out;
}

Strings names_of(const std::vector<SelectedEntry>& selected) {
  Strings out;
  for (const SelectedEntry& s : selected) out.emplace_back(s.entry->name);
  return out;
}

// ---- selection ----------------------------------------------------------

TEST(Selection, FiltersSkipsAndExactness) {
  struct Row {
    Strings filters;
    Strings skip;
    bool exact;
    Strings selected;
  };
  // Without `exact` a filter matches any part of a name, with it the whole name: "stdin" selects
  // one entry in the third row and none in the fourth. Matching respects case. Skips obey the same
  // rule, so an exact skip of "accepted" removes nothing, and they cut down what the filters
  // chose: "body" picks three, and skipping "stdin" and "message" leaves one. An empty filter is
  // part of every name and selects everything.
  const Row rows[] = {
      {{}, {}, false, names_of(three)},
      {{"body"}, {}, false, names_of(three)},
      {{"stdin"}, {}, false, {"stdin_body_accepted"}},
      {{"stdin"}, {}, true, {}},
      {{"stdin_body_accepted"}, {}, true, {"stdin_body_accepted"}},
      {{"Stdin"}, {}, false, {}},
      // A union in registry order, each entry once.
      {{"stdin", "message"}, {}, false, {"message_file_body_accepted", "stdin_body_accepted"}},
      {{"body", "stdin"}, {}, false, names_of(three)},
      {{}, {"accepted"}, false, {"positional_mangled_body_rejected"}},
      {{}, {"accepted"}, true, names_of(three)},
      {{"body"}, {"stdin", "message"}, false, {"positional_mangled_body_rejected"}},
      {{""}, {}, false, names_of(three)},
  };
  for (const Row& row : rows) {
    HarnessOptions o;
    o.filters = row.filters;
    o.skip = row.skip;
    o.exact = row.exact;
    EXPECT_EQ(names_of(select_entries(o, three)), row.selected)
        << "filters " << row.filters.size() << " skips " << row.skip.size() << " exact "
        << row.exact;
  }
}

// Takes the same three entries through the selection options in turn, to show which of them drop
// entries and which merely change the ignore mark.
TEST(Selection, ExpectedFailuresAndIgnoredModes) {
  CheckEntry should_fail = check("should_fail", &fails);
  should_fail.expected_failure = FailureExpectation::any();
  const std::vector<CheckEntry> entries = {check("a_plain"), ignored("b_ignored", "slow"),
                                           should_fail};
  HarnessOptions o;
  // Drops the entry with an expected failure and leaves the ignored one in: being ignored does not
  // exclude an entry from the selection.
  o.exclude_should_panic = true;
  EXPECT_EQ(names_of(select_entries(o, entries)), (Strings{"a_plain", "b_ignored"}));

  // Back to the defaults, or the exclusion above would still apply and the count below would be
  // two instead of three.
  o = {};
  auto kept = select_entries(o, entries);
  ASSERT_EQ(kept.size(), 3u);
  EXPECT_TRUE(kept[1].ignore);
  EXPECT_TRUE(kept[1].desc().ignore);
  // The caller's entries themselves, not copies.
  EXPECT_EQ(kept[1].entry, &entries[1]);

  // Including ignored entries keeps the whole list and clears the mark, both on the selected entry
  // and in the description built from it. The caller's entry still says ignore, so code that
  // decides whether to run a check has to go by the selected entry.
  o.ignored_mode = IgnoredMode::include;
  kept = select_entries(o, entries);
  ASSERT_EQ(kept.size(), 3u);
  EXPECT_TRUE(std::none_of(kept.begin(), kept.end(),
                           [](const SelectedEntry& e) { return e.ignore || e.desc().ignore; }));
  // The reason for ignoring survives, although the entry is no longer ignored.
  EXPECT_EQ(kept[1].desc().ignore_message, std::optional<std::string>("slow"));

  // This mode narrows the selection to ignored entries and clears their mark so that they run. A
  // registry without ignored entries therefore gives an empty selection, as the last line shows.
  o.ignored_mode = IgnoredMode::only;
  kept = select_entries(o, entries);
  ASSERT_EQ(names_of(kept), Strings{"b_ignored"});
  EXPECT_FALSE(kept[0].ignore);
  EXPECT_TRUE(select_entries(o, three).empty());
}

// Ids are given after filtering and before the split into two lists. Here e_skipped drops out
// first, then a_bench gets 0, b_check 1, c_bench 2 and d_check 3, so each list has gaps that the
// other one fills.
TEST(Selection, IdsCountOverChecksAndBenchmarksInRegistryOrder) {
  const std::vector<CheckEntry> entries = {bench("a_bench"), check("b_check"), bench("c_bench"),
                                           check("d_check"), check("e_skipped")};
  HarnessOptions o;
  o.skip = {"e_"};
  o.run_benchmarks = true;
  RunPlan plan = plan_run(o, entries);
  EXPECT_EQ(plan.filtered_out, 1u);
  EXPECT_EQ(plan.total(), 4u);
  ASSERT_EQ(plan.checks.size(), 2u);
  ASSERT_EQ(plan.benchmarks.size(), 2u);
  EXPECT_EQ(plan.benchmarks[0].id, 0u);
  EXPECT_EQ(plan.checks[0].id, 1u);
  EXPECT_EQ(plan.benchmarks[1].id, 2u);
  EXPECT_EQ(plan.checks[1].id, 3u);

  // With benchmarks off, the one list holds all four entries, so ids and positions agree.
  o.run_benchmarks = false;  // every benchmark becomes a single-run check
  plan = plan_run(o, entries);
  EXPECT_TRUE(plan.benchmarks.empty());
  ASSERT_EQ(plan.checks.size(), 4u);
  for (CheckId i = 0; i < 4; ++i) EXPECT_EQ(plan.checks[i].id, i);
  // The mark travels from the plan into the runnable form, which then no longer counts as a
  // benchmark, although its entry still has just a benchmark body.
  EXPECT_TRUE(plan.checks[0].single_run);
  EXPECT_TRUE(plan.checks[0].runnable().single_run);
  EXPECT_FALSE(plan.checks[0].runnable().is_benchmark());
  EXPECT_FALSE(plan.checks[1].single_run);
  // The plan points at the caller's entries, so the registry must outlive it and must not be
  // reallocated meanwhile.
  EXPECT_EQ(plan.checks[3].entry, &entries[3]);
}

// ---- counts, order and workers -----------------------------------------

TEST(RunLoop, FilteredOutAndPlannedCounts) {
  HarnessOptions o = with_threads(2);
  o.filters = {"stdin"};
  Ran r = run(o, three);
  ASSERT_TRUE(r.verdict.ok());
  EXPECT_TRUE(*r.verdict);
  EXPECT_EQ(r.tally.filtered_out, 2u);
  EXPECT_EQ(r.tally.total, 1u);
  // The dash stands where the shuffle seed would be: this run keeps registry order and reports no
  // seed. The number counts what is planned after filtering, here one of three.
  EXPECT_EQ(r.writer.events.front(), "begin_run 1 -");

  // Taken as an exact name, "stdin" matches nothing. An empty run still reports its beginning and
  // end, has a duration and passes, since nothing failed.
  o.exact = true;
  Ran none = run(o, three);
  EXPECT_EQ(none.writer.events, (Strings{"begin_run 0 -", "end_run"}));
  EXPECT_EQ(none.tally.filtered_out, 3u);
  EXPECT_TRUE(*none.verdict);
  ASSERT_TRUE(none.tally.suite_duration.has_value());
}

// Atomic because checks add to it from threads of their own while the test reads it from the main
// one.
std::atomic<int> on_main_thread{0};
// A thread may have no recorded name, hence the null test before the comparison.
CheckResult notes_thread() {
  const std::string* name = platform::current_thread_name();
  if (name != nullptr && *name == "main") ++on_main_thread;
  return CheckResult::success();
}

TEST(RunLoop, OneWorkerRunsInRegistryOrderEachOnItsOwnThread) {
  const std::vector<CheckEntry> entries = {check("a", &notes_thread), check("b", &fails),
                                           check("c", &notes_thread)};
  // The counter is global, so it is set back here in case the test is repeated within one process.
  on_main_thread = 0;
  Ran r = run(with_threads(1), entries);
  // With one worker, starts and finishes alternate strictly: a check has been reported before the
  // next one starts. The failure of b does not hold up c, because fail_fast is off.
  EXPECT_EQ(r.writer.events,
            (Strings{"begin_run 3 -", "starting a", "finished a ok", "starting b",
                     "finished b FAILED", "starting c", "finished c ok", "end_run"}));
  EXPECT_EQ(on_main_thread.load(), 0);
  ASSERT_TRUE(r.verdict.ok());
  EXPECT_FALSE(*r.verdict);
  // The tally a writer gets does not yet count the check it reports.
  EXPECT_EQ(r.writer.counted_at_finish, (std::vector<std::size_t>{0, 1, 2}));
}

TEST(RunLoop, SeveralWorkersReportInCompletionOrder) {
  // The sleeps of 400, 0 and 150 ms set the order of completion: b_fast, c_medium, a_slow. With
  // three workers all three are started before the first result is handled, so the starts keep
  // registry order and only the finishes are rearranged.
  const std::vector<CheckEntry> entries = {check("a_slow", &takes<400>), check("b_fast"),
                                           check("c_medium", &takes<150>)};
  Ran r = run(with_threads(3), entries);
  EXPECT_EQ(r.writer.events, (Strings{"begin_run 3 -", "starting a_slow", "starting b_fast",
                                      "starting c_medium", "finished b_fast ok",
                                      "finished c_medium ok", "finished a_slow ok", "end_run"}));
}

TEST(RunLoop, TwoWorkersStartTheNextAsEachResultArrives) {
  // a_slow holds one worker for 400 ms while the others pass through the second one by one. They
  // need about 150 ms together, so a_slow finishes last although it started first. A check starts
  // only after the result that frees its place has been reported.
  const std::vector<CheckEntry> entries = {check("a_slow", &takes<400>), check("b_fast"),
                                           check("c_fast"), check("d_medium", &takes<150>)};
  Ran r = run(with_threads(2), entries);
  EXPECT_EQ(r.writer.events,
            (Strings{"begin_run 4 -", "starting a_slow", "starting b_fast", "finished b_fast ok",
                     "starting c_fast", "finished c_fast ok", "starting d_medium",
                     "finished d_medium ok", "finished a_slow ok", "end_run"}));
}

TEST(RunLoop, RunningLongNoticeOncePerCheckStillRunning) {
  // The fast checks are done almost at once, which leaves a_slow alone. Its notice falls due at
  // 200 ms and its result arrives at about 700 ms, a gap wide enough for a slow machine.
  const std::vector<CheckEntry> entries = {check("a_slow", &takes<700>), check("b_fast"),
                                           check("c_fast")};
  RunLoopSettings quick;
  quick.long_run_notice_after = 200ms;
  Ran r = run(with_threads(2), entries, quick);
  EXPECT_EQ(r.writer.only("long"), Strings{"a_slow"});
  // Gives an event's place in the recording. An event that is missing gets the place past the end
  // and so compares as later than the rest, which is why the presence of the notice is established
  // first.
  const auto at = [&](const std::string& e) {
    return std::find(r.writer.events.begin(), r.writer.events.end(), e) - r.writer.events.begin();
  };
  EXPECT_LT(at("long a_slow"), at("finished a_slow ok"));
  EXPECT_LT(at("finished c_fast ok"), at("long a_slow"));

  // One worker: never a notice, however long a check runs.
  Ran serial = run(with_threads(1), entries, quick);
  EXPECT_TRUE(serial.writer.only("long").empty());
}

TEST(RunLoop, RunningLongNoticesInStartOrderAlsoAfterOthersFinished) {
  // d_slow starts after two checks have come and gone; e_medium starts
  // after the notices and finishes before its own deadline.
  const std::vector<CheckEntry> entries = {check("a_slow", &takes<700>), check("b_fast"),
                                           check("c_fast"), check("d_slow", &takes<700>),
                                           check("e_medium", &takes<150>)};
  // a_slow starts at once and d_slow very soon after, so both deadlines fall near 400 ms, in that
  // order. Both checks end near 700 ms, and only then is there a place for e_medium. It ends at
  // about 850 ms, well before its own deadline near 1100 ms, so no third notice is due.
  RunLoopSettings quick;
  quick.long_run_notice_after = 400ms;
  Ran r = run(with_threads(2), entries, quick);
  ASSERT_TRUE(r.verdict.ok());
  EXPECT_EQ(r.writer.only("long"), (Strings{"a_slow", "d_slow"}));
  const auto at = [&](const std::string& e) {
    return std::find(r.writer.events.begin(), r.writer.events.end(), e) - r.writer.events.begin();
  };
  EXPECT_LT(at("finished c_fast ok"), at("starting d_slow"));
  EXPECT_LT(at("long d_slow"), at("finished a_slow ok"));
  EXPECT_LT(at("long d_slow"), at("starting e_medium"));
  // A notice changes nothing about the outcome: the two slow checks still count as passed.
  EXPECT_EQ(r.tally.passed, 5u);
}

TEST(RunLoop, FailFastWithThreeWorkersEndsAtFirstFailure) {
  // Three workers take up the first three checks. b_fails ends at once while the other two sleep
  // for 1500 ms, so its failure is the first result to arrive, and neither d_never nor the
  // benchmark is started.
  const std::vector<CheckEntry> entries = {check("a_slow", &takes<1500>), check("b_fails"),
                                           check("c_slow", &takes<1500>), check("d_never")};
  HarnessOptions o = with_threads(3);
  o.fail_fast = true;
  o.run_benchmarks = true;
  std::vector<CheckEntry> with_bench = entries;
  with_bench.push_back(bench("e_bench"));
  // The entry was made with the default passing body; the failing one is put in here, in the copy
  // that is run.
  with_bench[1].body = &fails;
  const auto started = std::chrono::steady_clock::now();
  Ran r = run(o, with_bench);
  EXPECT_LT(std::chrono::steady_clock::now() - started, 1000ms);  // nobody waited for the slow ones
  // The first event announces all five planned entries, benchmark included, though three are
  // started and one is finished. The end of the run is still reported.
  EXPECT_EQ(r.writer.events, (Strings{"begin_run 5 -", "starting a_slow", "starting b_fails",
                                      "starting c_slow", "finished b_fails FAILED", "end_run"}));
  EXPECT_EQ(r.tally.failed, 1u);
  // Checks that were abandoned while running appear in no count, so after an early end the counts
  // need not add up to the total.
  EXPECT_EQ(r.tally.passed, 0u);
  ASSERT_TRUE(r.verdict.ok());
  EXPECT_FALSE(*r.verdict);
}

TEST(RunLoop, FailFastIgnoresPassesAndStopsOneWorker) {
  // The pass of a does not stop the run; the failure of b does, before c is started.
  const std::vector<CheckEntry> entries = {check("a"), check("b", &fails_slowly), check("c")};
  HarnessOptions o = with_threads(1);
  o.fail_fast = true;
  Ran r = run(o, entries);
  EXPECT_EQ(r.writer.events, (Strings{"begin_run 3 -", "starting a", "finished a ok", "starting b",
                                      "finished b FAILED", "end_run"}));
}

// Seven entries cover the ways to be counted: a_pass, g_pass and the expected failure of d make 3
// passed, b_fail and e_wrong_text 2 failed, c_ignored 1 ignored and f_bench 1 measured, which adds
// up to 7.
TEST(RunLoop, TalliedCountsAddUpToTotal) {
  CheckEntry expects_any = check("d_expects_failure", &fails);
  expects_any.expected_failure = FailureExpectation::any();
  CheckEntry wrong_text = check("e_wrong_text", &fails);
  // The check fails with "boom" where "bang" is expected. It did fail, but for the wrong reason,
  // and so counts as failed.
  wrong_text.expected_failure = FailureExpectation::with("bang");
  const std::vector<CheckEntry> entries = {check("a_pass", &prints),
                                           check("b_fail"),
                                           ignored("c_ignored", "later"),
                                           expects_any,
                                           wrong_text,
                                           bench("f_bench"),
                                           check("g_pass")};
  std::vector<CheckEntry> registry = entries;
  registry[1].body = &fails;
  // Worker count and show_output are varied independently, since the counts must depend on neither
  // of them.
  for (const auto& [workers, show_output] :
       std::vector<std::pair<std::size_t, bool>>{{1, false}, {4, false}, {1, true}, {4, true}}) {
    HarnessOptions o = with_threads(workers);
    o.run_benchmarks = true;
    o.show_output = show_output;
    Ran r = run(o, registry);
    const RunTally& t = r.tally;
    EXPECT_EQ(t.total, 7u);
    EXPECT_EQ(t.passed + t.failed + t.ignored + t.measured, t.total);
    EXPECT_EQ(t.passed, 3u);
    EXPECT_EQ(t.failed, 2u);
    EXPECT_EQ(t.ignored, 1u);
    EXPECT_EQ(t.measured, 1u);
    // Benchmarks run last, after every check has finished.
    EXPECT_EQ(r.writer.events[r.writer.events.size() - 3], "starting f_bench");
    EXPECT_EQ(r.writer.events[r.writer.events.size() - 2], "finished f_bench bench");
    ASSERT_EQ(t.failures.size(), 2u);
    // Looked up by name, because with four workers the order in which failures arrive is not
    // fixed.
    const auto wrong =
        std::find_if(t.failures.begin(), t.failures.end(),
                     [](const CheckWithOutput& c) { return c.desc.name == "e_wrong_text"; });
    // Stops the test before the iterator is dereferenced, which would be undefined for a check
    // that was not found.
    ASSERT_NE(wrong, t.failures.end());
    const std::string note = "note: panic did not contain expected string\n";
    ASSERT_GE(wrong->output.size(), note.size());
    // The check's own failure text comes first and the note about the mismatch directly after it,
    // so a reader sees what was thrown before why it did not count.
    EXPECT_NE(wrong->output.find("boom\n" + note), std::string::npos) << wrong->output;
    const auto a = std::find_if(t.passes.begin(), t.passes.end(),
                                [](const CheckWithOutput& c) { return c.desc.name == "a_pass"; });
    ASSERT_NE(a, t.passes.end());
    // A passed check's output is kept only for a report that shows it.
    EXPECT_EQ(a->output, show_output ? "printed by the check\n" : "");
  }
}

// With checks switched off and benchmarks on, checks are not left out: they are reported as
// ignored. The verdict is therefore true even though the first body would fail.
TEST(RunLoop, BenchWithoutTestIgnoresEveryCheck) {
  HarnessOptions o = with_threads(2);
  o.run_checks = false;
  o.run_benchmarks = true;
  // A copy, as the shared list is const and other tests depend on its passing bodies.
  std::vector<CheckEntry> entries = three;
  entries[0].body = &fails;  // not run, so not failing
  entries.push_back(bench("z_bench"));
  Ran r = run(o, entries);
  EXPECT_EQ(r.writer.only("finished"), (Strings{"message_file_body_accepted ignored",
                                                "positional_mangled_body_rejected ignored",
                                                "stdin_body_accepted ignored", "z_bench bench"}));
  EXPECT_TRUE(*r.verdict);

  // Without --bench a benchmark runs once as a check.
  Ran converted = run(with_threads(1), {bench("z_bench")});
  EXPECT_EQ(converted.writer.only("finished"), Strings{"z_bench ok"});
  // The converted benchmark counts as a passed check and yields no measurement.
  EXPECT_EQ(converted.tally.measured, 0u);
}

// ---- shuffle ------------------------------------------------------------

// The plan refers to its entries, so they live as long as the list does.
struct Planned {
  // There are two layers of reference: the list points at the entries, and their names are views
  // of these strings. Moving a Planned hands over the vectors' buffers and keeps both layers
  // valid; a copy would still refer to the original.
  Strings names;
  std::vector<CheckEntry> entries;
  std::vector<PlannedEntry> list;
};

Planned planned(const Strings& names) {
  Planned out;
  out.names = names;
  for (const std::string& n : out.names) out.entries.push_back(check(n));
  // The plan is built in a second loop, once the entries are complete. A push_back can move the
  // entries to a new buffer, which would leave pointers taken earlier dangling.
  for (const CheckEntry& e : out.entries) {
    PlannedEntry p;
    // The size before the insertion is the entry's position, so ids count up from 0 in the
    // unshuffled order.
    p.id = out.list.size();
    p.entry = &e;
    out.list.push_back(p);
  }
  return out;
}

Strings planned_names(const std::vector<PlannedEntry>& list) {
  Strings out;
  for (const PlannedEntry& p : list) out.emplace_back(p.name());
  return out;
}

TEST(Shuffle, MatchesIndependentReference) {
  // Values from tests/data/shuffle_reference.py.
  const Strings seven = {"alpha", "bravo", "charlie", "delta", "echo", "foxtrot", "golf"};
  // The fixed orders pin the algorithm down: a change to the generator or to the way it picks
  // positions would break seeds that users have noted. The last seed is the largest 64-bit value
  // and the first is zero, the two ends of the range.
  const std::pair<std::uint64_t, Strings> rows[] = {
      {0, {"charlie", "alpha", "bravo", "foxtrot", "golf", "echo", "delta"}},
      {1, {"golf", "charlie", "bravo", "alpha", "foxtrot", "echo", "delta"}},
      {42, {"foxtrot", "golf", "delta", "alpha", "charlie", "bravo", "echo"}},
      {18446744073709551615ULL, {"charlie", "foxtrot", "alpha", "golf", "echo", "bravo", "delta"}},
  };
  for (const auto& [seed, order] : rows) {
    // A new plan for each seed, because the shuffle works in place and would otherwise start from
    // the previous row's order.
    Planned p = planned(seven);
    shuffle_checks(seed, p.list);
    EXPECT_EQ(planned_names(p.list), order) << "seed " << seed;
  }
  const std::pair<std::uint64_t, Strings> intake[] = {
      {0,
       {"message_file_body_accepted", "stdin_body_accepted", "positional_mangled_body_rejected"}},
      {7,
       {"stdin_body_accepted", "positional_mangled_body_rejected", "message_file_body_accepted"}},
  };
  for (const auto& [seed, order] : intake) {
    Planned p = planned(names_of(three));
    shuffle_checks(seed, p.list);
    EXPECT_EQ(planned_names(p.list), order) << "seed " << seed;
  }
  // An empty list is valid input and stays empty.
  Planned empty = planned({});
  shuffle_checks(5, empty.list);
  EXPECT_TRUE(empty.list.empty());
}

TEST(Shuffle, SeedOrdersTheRunAndReportedSeedRepeatsIt) {
  std::vector<CheckEntry> entries;
  const Strings seven = {"alpha", "bravo", "charlie", "delta", "echo", "foxtrot", "golf"};
  for (const std::string& n : seven) entries.push_back(check(n));
  // Entries hold views; keep the names alive.
  for (std::size_t i = 0; i < entries.size(); ++i) entries[i].name = seven[i];

  HarnessOptions o = with_threads(1);
  o.shuffle_seed = 42;
  Ran seeded = run(o, entries);
  EXPECT_EQ(seeded.writer.events.front(), "begin_run 7 42");
  // The same order as the seed 42 row of the reference test, so a run applies that very shuffle to
  // its checks.
  EXPECT_EQ(seeded.writer.only("starting"),
            (Strings{"foxtrot", "golf", "delta", "alpha", "charlie", "bravo", "echo"}));

  // Shuffling is asked for without a seed, so the run picks one itself. The order cannot be known
  // in advance; the test reads the seed from the first event and checks that a second run with it
  // gives the same order.
  HarnessOptions clocked = with_threads(1);
  clocked.shuffle = true;
  Ran first = run(clocked, entries);
  const std::string header = first.writer.events.front();
  // With a start position of 0, rfind matches at the very beginning or not at all, which makes it
  // a prefix test.
  ASSERT_EQ(header.rfind("begin_run 7 ", 0), 0u);
  // A dash would mean that no seed was used. The test has to stop here then, since the conversion
  // below would throw on it.
  ASSERT_NE(header, "begin_run 7 -");
  HarnessOptions again = with_threads(1);
  again.shuffle_seed = std::stoull(header.substr(std::string("begin_run 7 ").size()));
  Ran second = run(again, entries);
  EXPECT_EQ(second.writer.only("starting"), first.writer.only("starting"));
  EXPECT_EQ(second.writer.events.front(), header);
}

TEST(Shuffle, ClockSeed) {
  using std::chrono::system_clock;
  // The epoch itself is a valid time and gives the seed 0, which differs from having no seed.
  EXPECT_EQ(seed_from_clock(system_clock::time_point{}), 0u);
  // One second after the epoch gives 1,000,000,000: the seed counts nanoseconds, whatever tick the
  // system clock has.
  EXPECT_EQ(seed_from_clock(system_clock::time_point{} +
                            std::chrono::duration_cast<system_clock::duration>(1s)),
            1'000'000'000u);
  // A single tick before the epoch gives no seed; a negative count is not wrapped into a large
  // unsigned one.
  EXPECT_FALSE(seed_from_clock(system_clock::time_point{} - system_clock::duration{1}).has_value());
}

// ---- events, tally, run log --------------------------------------------

FinishedCheck finished(std::string name, CheckOutcome outcome, std::string output = "out\n",
                       std::optional<Duration> duration = std::nullopt) {
  // Builds a result as if a check thread had sent it, so that the handling can be tested without
  // starting threads.
  FinishedCheck f;
  f.desc.name = std::move(name);
  f.outcome = std::move(outcome);
  f.output = std::move(output);
  f.duration = duration;
  return f;
}

TEST(Events, TallyUpdatesByOutcome) {
  RecordingWriter w;
  RunTally t;

  // One result for each way to end that the tally tells apart, in an order the assertions below
  // rely on.
  const FinishedCheck all[] = {
      finished("p", CheckOutcome::passed()),
      finished("f", CheckOutcome::failed()),
      finished("m", CheckOutcome::failed_with("the reason")),
      finished("i", CheckOutcome::ignored(), ""),
      finished("b", CheckOutcome::measured(BenchSummary{})),
      finished("t", CheckOutcome::time_limit_exceeded()),
  };
  for (const FinishedCheck& f : all) {
    // The array is const, so finish_check is handed a copy that it may change or empty.
    FinishedCheck handed = f;
    ASSERT_TRUE(finish_check(handed, w, t, PassedOutput::kept).ok());
  }
  EXPECT_EQ(t.passed, 1u);
  // Three outcomes count as failed: the plain failure, the one with a message, and the exceeded
  // time limit. Only the first two are in `failures`; the third has a list of its own, so a report
  // of all failures has to read both lists.
  EXPECT_EQ(t.failed, 3u);
  EXPECT_EQ(t.ignored, 1u);
  EXPECT_EQ(t.measured, 1u);
  ASSERT_EQ(t.failures.size(), 2u);
  EXPECT_EQ(t.failures[0].desc.name, "f");
  EXPECT_EQ(t.failures[0].output, "out\n");
  // The message is added to the captured output as a note, behind what the check printed itself.
  EXPECT_EQ(t.failures[1].output, "out\nnote: the reason");
  ASSERT_EQ(t.time_failures.size(), 1u);
  EXPECT_EQ(t.time_failures[0].desc.name, "t");
  ASSERT_EQ(t.passes.size(), 1u);
  ASSERT_EQ(t.ignores.size(), 1u);
  // The writer is called before the count goes up, so the first result is reported at 0 and the
  // sixth at 5.
  EXPECT_EQ(w.counted_at_finish, (std::vector<std::size_t>{0, 1, 2, 3, 4, 5}));
  ASSERT_EQ(w.events.size(), 6u);
  EXPECT_EQ(w.events.front(), "finished p ok");
}

TEST(Events, RunLogLines) {
  // The expected line shows 1,234,567, the middle one of the three samples, and 100, the distance
  // from the lowest, 1,234,500, to the highest, 1,234,600. Their mean would be a different number.
  BenchSummary s = BenchSummary::from_samples({1234567.0, 1234600.0, 1234500.0}, 0);
  CheckOutcome measured = CheckOutcome::measured(s);
  FinishedCheck with_message = finished("ign", CheckOutcome::ignored());
  with_message.desc.ignore_message = "needs a network";
  // A line is the result word, an optional message after a colon, the name, and the time in
  // seconds with three decimals if there is one. A message is written unchanged, so its line break
  // splits the entry in two. Rounding can carry into the whole seconds: 61.9996 s becomes 62.000.
  // The ties are 0.0625 s, which goes down to 0.062, and 0.1875 s, which goes up to 0.188.
  const std::pair<FinishedCheck, std::string> rows[] = {
      {finished("stdin_body_accepted", CheckOutcome::passed(), "", 412ms),
       "ok stdin_body_accepted <0.412s>\n"},
      {finished("a", CheckOutcome::passed()), "ok a\n"},
      {finished("a", CheckOutcome::failed(), "", 1500ms), "failed a <1.500s>\n"},
      {finished("a", CheckOutcome::failed_with("two\nlines")), "failed: two\nlines a\n"},
      {finished("a", CheckOutcome::ignored()), "ignored a\n"},
      {with_message, "ignored: needs a network ign\n"},
      {finished("a", CheckOutcome::time_limit_exceeded(), "", 2'000'400'000ns),
       "failed (time limit exceeded) a <2.000s>\n"},
      {finished("a", CheckOutcome::passed(), "", 400us), "ok a <0.000s>\n"},
      {finished("a", CheckOutcome::passed(), "", 61'999'600'000ns), "ok a <62.000s>\n"},
      // Exact ties round to even; the sixth decimal decides the rest.
      {finished("a", CheckOutcome::passed(), "", 62'500'000ns), "ok a <0.062s>\n"},
      {finished("a", CheckOutcome::passed(), "", 187'500'000ns), "ok a <0.188s>\n"},
      {finished("a", CheckOutcome::passed(), "", 4'999'900ns), "ok a <0.005s>\n"},
      {finished("a", CheckOutcome::passed(), "", 1'000'000'000s), "ok a <1000000000.000s>\n"},
      {finished("b", measured), "  1,234,567.00 ns/iter (+/- 100.00) b\n"},
  };
  for (const auto& [f, line] : rows) EXPECT_EQ(run_log_line(f.desc, f.outcome, f.duration), line);
}

// Only makes up a path; creating and removing the file is left to the caller. The clock reading in
// the name keeps leftovers of an earlier run from being picked up.
std::filesystem::path scratch_file(const std::string& name) {
  return std::filesystem::temp_directory_path() /
         ("engine-test-" +
          std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()) + "-" + name);
}

// A file that cannot be read gives a marker text, so the comparison fails with a readable
// difference instead of reading a value that is not there.
std::string slurp(const std::filesystem::path& p) {
  auto bytes = platform::read_file(p.string());
  return bytes.ok() ? *bytes : "<unreadable>";
}

TEST(Events, RunLogFileOfARun) {
  const auto path = scratch_file("run.log");
  std::vector<CheckEntry> entries = {check("a_pass"), ignored("b_ignored", "later"),
                                     check("c_fail", &fails)};
  install_stream_routing();
  auto recording = std::make_unique<RecordingWriter>();
  // The reference is taken before the recorder is moved into the composed writer, which owns it
  // from then on. It is valid for as long as that writer lives.
  const RecordingWriter& w = *recording;
  auto writer = with_run_log(std::move(recording), path.string(), RunLogPlace::before_report);
  ASSERT_TRUE(writer.ok());
  RunTally t;
  const auto verdict = run_with_writer(with_threads(1), entries, 1, **writer, t);
  ASSERT_TRUE(verdict.ok());
  EXPECT_FALSE(*verdict);
  // The last use of the recorder: the next statement destroys the writer and the recorder with it.
  EXPECT_EQ(w.only("finished"), (Strings{"a_pass ok", "b_ignored ignored", "c_fail FAILED"}));
  writer = std::unique_ptr<ReportWriter>();  // closes the log
  EXPECT_EQ(slurp(path), "ok a_pass\nignored: later b_ignored\nfailed c_fail\n");
  std::filesystem::remove(path);
}

// Breaks the writer at the start, in the middle and at the very end of a run. In each case its
// error becomes the result of the run, and no end is recorded.
TEST(Events, WriterErrorEndsTheRunWithoutEndRun) {
  for (const std::string at : {"begin_run", "starting b", "finished b", "end_run"}) {
    // Both one worker and several are tried, since an error may then arrive while other checks are
    // still running.
    for (const std::size_t workers : {1u, 3u}) {
      RecordingWriter w;
      w.fail_at = at;
      RunTally t;
      install_stream_routing();
      const auto verdict = run_with_writer(with_threads(workers),
                                           {check("a"), check("b"), check("c")}, workers, w, t);
      ASSERT_FALSE(verdict.ok()) << at;
      EXPECT_EQ(verdict.error().kind, platform::ErrorKind::broken_pipe);
      // This holds for the last case too: an event at which the recorder fails is not recorded, so
      // a failing end_run leaves no trace of itself.
      EXPECT_EQ(std::count(w.events.begin(), w.events.end(), "end_run"), 0) << at;
      if (at == "begin_run") {
        EXPECT_TRUE(w.events.empty());
      }
    }
  }
}

// A check thread can still fail after it has sent its result. Joining it brings that failure to
// light, and the result already received has to be corrected before it is reported.
TEST(Joining, FailureAfterReportingSuccess) {
  for (const auto kind : {CheckOutcome::Kind::passed, CheckOutcome::Kind::failed}) {
    // Shared ownership: the thread holds a reference of its own, so the queue exists for as long
    // as either side uses it.
    auto queue = std::make_shared<ResultQueue>();
    auto thread = platform::spawn_thread("fails_after_sending", 256 * 1024, [queue, kind] {
      FinishedCheck f;
      f.outcome.kind = kind;
      // The order is the point: the result is on its way before the exception ends the thread, so
      // the receiver at first sees an ordinary outcome.
      queue->send(std::move(f));
      throw std::runtime_error("after the result");
    });
    ASSERT_TRUE(thread.ok());
    std::optional<platform::Thread> handle = std::move(thread).value();
    FinishedCheck f = queue->receive();
    join_finished(f, handle);
    // Joining empties the handle, so a thread cannot be joined a second time.
    EXPECT_FALSE(handle.has_value());
    if (kind == CheckOutcome::Kind::passed) {
      // A pass turns into a failure with a fixed message. An outcome that was already a failure
      // stays as it was, as the other branch shows, so the first cause is not replaced.
      EXPECT_EQ(f.outcome.kind, CheckOutcome::Kind::failed_with_message);
      EXPECT_EQ(f.outcome.message, "panicked after reporting success");
    } else {
      EXPECT_EQ(f.outcome.kind, CheckOutcome::Kind::failed);
    }
  }
  // A thread that ended well changes nothing.
  auto queue = std::make_shared<ResultQueue>();
  // An empty result counts as passed, and the assertion at the end shows that joining leaves it
  // so.
  auto thread = platform::spawn_thread("ends_well", 256 * 1024, [queue] { queue->send({}); });
  ASSERT_TRUE(thread.ok());
  std::optional<platform::Thread> handle = std::move(thread).value();
  FinishedCheck f = queue->receive();
  join_finished(f, handle);
  EXPECT_EQ(f.outcome.kind, CheckOutcome::Kind::passed);
}

// ---- listing ------------------------------------------------------------

TEST(Listing, TypeWordsCountsAndLog) {
  const std::vector<CheckEntry> entries = {check("a_check"), bench("b_bench"), ignored("c_ignored"),
                                           check("d_skipped")};
  const auto path = scratch_file("list.log");
  HarnessOptions o;
  o.skip = {"d_"};
  auto recording = std::make_unique<RecordingWriter>();
  const RecordingWriter& w = *recording;
  auto writer = with_run_log(std::move(recording), path.string(), RunLogPlace::after_report);
  ASSERT_TRUE(writer.ok());
  ListingTally t;
  ASSERT_TRUE(list_with_writer(o, entries, **writer, t).ok());
  // The last event gives checks, benchmarks and ignored entries. c_ignored counts twice, as one of
  // the 2 checks and as the 1 ignored; d_skipped is gone before anything is counted.
  EXPECT_EQ(w.events, (Strings{"begin_listing", "list a_check test", "list b_bench benchmark",
                               "list c_ignored test", "end_listing 2 1 1"}));
  writer = std::unique_ptr<ReportWriter>();  // closes the log
  EXPECT_EQ(slurp(path), "test a_check\nbenchmark b_bench\ntest c_ignored\n");
  std::filesystem::remove(path);

  // When ignored entries are to run, c_ignored is still one of the 2 checks but no longer counts
  // as ignored, so the last number falls to 0.
  o.ignored_mode = IgnoredMode::include;
  RecordingWriter included;
  ListingTally ti;
  ASSERT_TRUE(list_with_writer(o, entries, included, ti).ok());
  EXPECT_EQ(included.events.back(), "end_listing 2 1 0");

  RecordingWriter failing;
  // The second entry fails to be written. The listing stops there: c_ignored is not listed, no end
  // is reported, and the last event is the entry before the failure.
  failing.fail_at = "list b_bench";
  ListingTally tf;
  const platform::Status st = list_with_writer(o, entries, failing, tf);
  EXPECT_FALSE(st.ok());
  EXPECT_EQ(failing.events.back(), "list a_check test");
}

// ---- the whole process, through the probe fixture ------------------------

using test_support::run_probe;

// The process returns 101 when a check fails and 0 when none does. That includes runs in which
// nothing was selected or everything selected was ignored.
TEST(HarnessMain, ExitStatusFollowsTheRun) {
  const auto ok = run_probe("basic", {});
  ASSERT_TRUE(ok.started) << ok.err;
  EXPECT_EQ(ok.code, 0u) << ok.out << ok.err;
  const auto failed = run_probe("failing", {});
  EXPECT_EQ(failed.code, 101u) << failed.out << failed.err;
  // A check's failure never ends the harness early: the summary is there.
  EXPECT_NE(failed.out.find("1 passed; 1 failed"), std::string::npos) << failed.out;
  // As an exact name "b_" matches nothing, so the failing check is not run.
  const auto nothing = run_probe("failing", {"--exact", "b_"});
  EXPECT_EQ(nothing.code, 0u);
  const auto only_ignored = run_probe("basic", {"c_ignored"});
  EXPECT_EQ(only_ignored.code, 0u) << only_ignored.out;
  const auto help = run_probe("basic", {"--help"});
  EXPECT_EQ(help.code, 0u);
  EXPECT_EQ(help.out.rfind("Usage: ", 0), 0u);
}

TEST(HarnessMain, BadCommandLine) {
  const auto r = run_probe("basic", {"--bogus"});
  EXPECT_EQ(r.code, 101u);
  // Errors in the command line go to stderr alone, so a program reading stdout gets no partial
  // report.
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "error: Unrecognized option: 'bogus'\n");
}

TEST(HarnessMain, InvalidCheckThreadsStopsBeforeAnyOutput) {
  // The same kinds of value that the worker count test refuses, here seen from outside the
  // process.
  const std::string values[] = {"0", "-1", " 2", "2x", "18446744073709551616", ""};
  for (const std::string& value : values) {
    for (const std::string format : {"pretty", "json"}) {
      std::vector<std::string> args;
      // The json format is accepted only together with the unstable options switch. It is tried as
      // well because its writer, too, must not have begun its output when the count is refused.
      if (format == "json") args = {"-Z", "unstable-options", "--format", "json"};
      const auto r = run_probe("basic", args, {{"CHECK_THREADS", value}, {"CHECK_BOOTSTRAP", "1"}});
      EXPECT_EQ(r.code, 101u) << "CHECK_THREADS=" << value;
      EXPECT_EQ(r.out, "") << "CHECK_THREADS=" << value;
      // The refusal is reported like a failure on the main thread, with the usual heading before
      // the text.
      EXPECT_NE(r.err.find("\nthread 'main' ("), std::string::npos) << r.err;
      EXPECT_NE(r.err.find("\nCHECK_THREADS is `" + value + "`, should be a positive integer.\n"),
                std::string::npos)
          << r.err;
    }
  }
}

TEST(HarnessMain, CheckThreadsSetsWorkersUnlessOverriddenOrListing) {
  const auto three_workers = run_probe("workers", {}, {{"CHECK_THREADS", "+3"}});
  EXPECT_EQ(three_workers.code, 0u) << three_workers.err;
  EXPECT_NE(three_workers.out.find("most at once: 3\n"), std::string::npos) << three_workers.out;

  // The variable holds a value that would stop the run if it were read. Success with one worker
  // shows that the option is consulted first.
  const auto by_option = run_probe("workers", {"--test-threads", "1"}, {{"CHECK_THREADS", "0"}});
  EXPECT_EQ(by_option.code, 0u) << by_option.err;
  EXPECT_NE(by_option.out.find("most at once: 1\n"), std::string::npos) << by_option.out;

  // A listing starts no workers and does not ask for their number, so the same bad value does no
  // harm.
  const auto listing = run_probe("workers", {"--list"}, {{"CHECK_THREADS", "0"}});
  EXPECT_EQ(listing.code, 0u) << listing.err;
  EXPECT_EQ(listing.out.rfind("w1: test\n", 0), 0u) << listing.out;
}

TEST(HarnessMain, WorkerStackSizeIsHonoured) {
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "sanitizer frames are larger than the sizes this test is made for";
#endif
  // About 1.5 MiB of recursion fits the 2 MiB default, and not the 1 MiB a
  // thread gets by default on Windows.
  const auto fits = run_probe("stack", {});
  EXPECT_EQ(fits.code, 0u) << fits.out << fits.err;
  EXPECT_NE(fits.out.find("deep_recursion ... ok"), std::string::npos) << fits.out;
  // Not a number: the default again.
  const auto garbage = run_probe("stack", {}, {{"CHECK_MIN_STACK", "256k"}});
  EXPECT_EQ(garbage.code, 0u) << garbage.err;
#ifndef _WIN32
  // Under Wine a thread's stack overflow hangs the process instead of
  // ending it, so the crashing half runs on POSIX only.
  const auto small = run_probe("stack", {}, {{"CHECK_MIN_STACK", "262144"}});
  // 262144 bytes are 256 KiB, far less than the recursion needs. The overflow kills the process,
  // so the status is neither 0 nor the 101 of an ordinary failed run, and there is no summary.
  EXPECT_NE(small.code, 0u);
  EXPECT_NE(small.code, 101u);  // the process crashed; no verdict was reached
  EXPECT_EQ(small.out.find("test result"), std::string::npos) << small.out;
#endif
}

TEST(HarnessMain, ThreadThatCannotBeMadeNowRunsCheckOnMainThread) {
  // No system can reserve a 4 EiB stack; it reports that it cannot make the
  // thread now, and the check runs where it was started, still captured.
  const auto r =
      run_probe("failing", {"--test-threads", "2"}, {{"CHECK_MIN_STACK", "4611686018427387904"}});
  EXPECT_EQ(r.code, 101u) << r.err;
  // The heading names 'main' where a check with a thread of its own would show its own name. It
  // stands in the captured block, so capturing also works when the check runs in place.
  EXPECT_NE(r.out.find("---- b_fails stdout ----\nprinted before failing\n\nthread 'main' ("),
            std::string::npos)
      << r.out << r.err;
  EXPECT_NE(r.out.find("1 passed; 1 failed"), std::string::npos) << r.out;
}

// Some failures end the process and cannot be turned into a result. What the check has printed
// must then be written out before the process dies, or it would be lost with the capture buffer.
TEST(HarnessMain, UncatchableFailureShowsCapturedOutputFirst) {
  struct Case {
    std::string registry;
    std::string printed;
    std::string thread;
    std::string detail;
  };
  const Case cases[] = {
      {"terminate", "captured before the end\n", "terminates", "std::terminate was called"},
      {"escape", "captured before the escape\n", "escapes",
       "`std::runtime_error`: escaped a noexcept function"},
  };
  for (const Case& c : cases) {
    const auto r = run_probe(c.registry, {"--test-threads", "2"});
    EXPECT_NE(r.code, 0u) << c.registry;
    EXPECT_NE(r.code, 101u) << c.registry;  // aborted, no verdict
    EXPECT_NE(r.out.find(c.printed), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("test result"), std::string::npos) << r.out;
    // The thread is named after the check, so the message tells which one ended the process even
    // with two workers.
    EXPECT_NE(r.err.find("\nthread '" + c.thread + "' ("), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(") terminated:\n" + c.detail + "\n"), std::string::npos) << r.err;
  }
}

TEST(HarnessMain, NoCapturePrintsAtOnce) {
  const auto captured = run_probe("failing", {"--test-threads", "1"});
  const auto shown = captured.out.find("---- b_fails stdout ----\nprinted before failing\n");
  EXPECT_NE(shown, std::string::npos) << captured.out;
  // While output is captured, the failure message is part of the check's block on stdout, and
  // stderr stays empty.
  EXPECT_EQ(captured.err, "");

  const auto direct = run_probe("failing", {"--test-threads", "1", "--no-capture"});
  EXPECT_EQ(direct.code, 101u);
  // Straight between the label and the result word, in order.
  EXPECT_NE(direct.out.find("test b_fails ... printed before failing\nFAILED"), std::string::npos)
      << direct.out;
  // Without capture the message goes directly to stderr, and the summary has no block to repeat it
  // from.
  EXPECT_NE(direct.err.find("\nthread 'b_fails' ("), std::string::npos) << direct.err;
  EXPECT_EQ(direct.out.find("---- b_fails stdout ----"), std::string::npos) << direct.out;
}

TEST(HarnessMain, WriterFollowsFormatAndMode) {
  const std::pair<std::string, std::string> env = {"CHECK_BOOTSTRAP", "1"};
  // One worker fixes the order of the results, which the expected texts below depend on.
  const std::vector<std::string> dev = {"--test-threads", "1", "-Z", "unstable-options"};
  const auto with = [&](std::vector<std::string> more) {
    std::vector<std::string> args = dev;
    args.insert(args.end(), more.begin(), more.end());
    return run_probe("basic", args, {env});
  };
  const std::string listed = "a_passes: test\nb_prints: test\nc_ignored: test\n";
  // The junit format has no listing of its own and gives the same text as the default. The terse
  // one leaves out the closing count.
  EXPECT_EQ(with({"--list"}).out, listed + "\n3 tests, 0 benchmarks\n");
  EXPECT_EQ(with({"--list", "--format", "junit"}).out, listed + "\n3 tests, 0 benchmarks\n");
  EXPECT_EQ(with({"--list", "--format", "terse"}).out, listed);
  EXPECT_EQ(with({"--list", "--format", "json"}).out.rfind("{", 0), 0u);

  EXPECT_NE(with({}).out.find("\nrunning 3 tests\ntest a_passes ... ok\n"), std::string::npos);
  // Terse output has one character per check: two dots for the passes and an i for the ignored
  // one.
  EXPECT_NE(with({"--format", "terse"}).out.find("\nrunning 3 tests\n..i"), std::string::npos);
  EXPECT_EQ(with({"--format", "json"}).out.rfind("{", 0), 0u);
  EXPECT_NE(with({"--format", "junit"}).out.find("<testsuites"), std::string::npos);
}

TEST(HarnessMain, BenchmarksRunLastWithNamesFilledToWidestBenchmark) {
  const auto r = run_probe("benches", {"--bench", "--test", "--test-threads", "1"});
  EXPECT_EQ(r.code, 0u) << r.out << r.err;
  const auto check = r.out.find("test a_check ... ok\n");
  // b2 is filled to the 13 characters of bench_longest so that the results line up. The name of
  // a_check above is not filled, since only benchmarks set the width.
  const auto b2 = r.out.find("test b2            ... bench:");
  const auto longest = r.out.find("test bench_longest ... bench:");
  EXPECT_NE(check, std::string::npos) << r.out;
  EXPECT_NE(b2, std::string::npos) << r.out;
  EXPECT_NE(longest, std::string::npos) << r.out;
  // Both positions were found to be valid above; a missing text would give npos, the largest
  // value, and distort the comparison.
  EXPECT_LT(check, b2);
  EXPECT_NE(r.out.find("1 passed; 0 failed; 0 ignored; 2 measured"), std::string::npos) << r.out;
  // Without --bench they are single-run checks, judged like any other.
  const auto once = run_probe("benches", {"--test-threads", "1"});
  // The two benchmarks move from measured to passed, which makes three passes with a_check.
  EXPECT_NE(once.out.find("3 passed; 0 failed; 0 ignored; 0 measured"), std::string::npos)
      << once.out;
}

TEST(HarnessMain, LogfileWarningAndLog) {
  const auto path = scratch_file("probe.log");
  const auto r = run_probe("failing", {"--test-threads", "1", "--logfile", path.string()});
  EXPECT_EQ(r.code, 101u);
  // The warning comes before the report on stdout, so it precedes even the line that announces the
  // number of tests.
  EXPECT_EQ(r.out.rfind("warning: `--logfile` is deprecated\nrunning 2 tests\n", 0), 0u) << r.out;
  EXPECT_EQ(slurp(path), "ok a_passes\nfailed b_fails\n");
  std::filesystem::remove(path);

  // The parent directory does not exist, so the log cannot be created. Both a listing and a run
  // then end with 101 and an io error on stderr, and the run prints no summary.
  const std::string unwritable =
      (std::filesystem::temp_directory_path() / "engine-no-such-dir" / "x.log").string();
  const auto listing = run_probe("basic", {"--list", "--logfile", unwritable});
  EXPECT_EQ(listing.code, 101u);
  EXPECT_EQ(listing.err.rfind("error: io error when listing tests: ", 0), 0u) << listing.err;
  EXPECT_EQ(listing.err.back(), '\n');
  const auto running = run_probe("basic", {"--logfile", unwritable});
  EXPECT_EQ(running.code, 101u);
  EXPECT_NE(running.err.find("io error"), std::string::npos) << running.err;
  EXPECT_EQ(running.out.find("test result"), std::string::npos) << running.out;
}

}  // namespace
}  // namespace harness
