/*
 * Drives the console report writers through made-up runs and compares the exact text they produce.
 * A Session builds a writer over a RecordingTerminal, hands it run events and keeps the tally that
 * end_run prints; the terminal stores bytes and colour calls in a TerminalLog, which the test
 * reads through a shared pointer. Events go in the order planned, start, finish, end, though many
 * tests finish a check without starting it, which works for a parallel run because its label is
 * written with the result. Listing, colour choice and format selection are tested by direct calls,
 * and the last tests make terminal writes fail.
 */
#include "harness/report/console_report.h"
#include "harness/report/console_output.h"
#include "harness/report/json_report.h"
#include "harness/report/junit_report.h"
#include "harness/report/report_factory.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/env.h"
#include "tests/support/process_state.h"
#include "tests/support/report_events.h"

// Sessions are configured with designated initializers that name only what
// differs from the defaults; this compiler still asks for every field.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace harness {
namespace {

using namespace std::chrono_literals;

// What a recording terminal saw. Shared with the test, since the writer owns
// the terminal itself.
struct TerminalLog {
  // Successful writes alone add to this, so after a failure it holds exactly what a reader would
  // have received.
  std::string text;    // the bytes that reached the terminal
  // Colour calls never show up in text, so comparing the two strings tells whether colour was used
  // without disturbing the plain transcript.
  std::string marked;  // the same with colour calls as <fgN> and <reset>
  // Counts attempts, the failing one included; the write failure tests rely on this to see that
  // nothing was tried afterwards.
  int writes = 0;
  int fail_write_at = 0;  // 1-based number of the write that fails; 0: none
  // The terminal answers false to colour calls: it has no way to show the colour, which is not an
  // error. Compare colour_fails, where setting a colour returns an error.
  bool colour_cannot = false;
  bool colour_fails = false;
  bool unflushed = false;
  bool write_without_flush = false;  // a write followed a write with no flush between

  // Holds when every successful write had its own flush before the next one. write_without_flush
  // is never cleared, so one missed flush keeps this false for the rest of the session.
  bool all_flushed() const { return !unflushed && !write_without_flush; }
};

// Stands in for a real terminal and keeps no state of its own. All switches and records live in
// the shared log, so a test can still change them after the writer has taken ownership of the
// terminal.
class RecordingTerminal final : public ConsoleTerminal {
 public:
  explicit RecordingTerminal(std::shared_ptr<TerminalLog> log) : log_(std::move(log)) {}

  platform::Status write(std::string_view bytes) override {
    ++log_->writes;
    // The count was raised just above, so numbering starts at 1 and fail_write_at = 0 can never
    // match. Returning here leaves text and unflushed as they were; the attempt is visible in
    // marked alone.
    if (log_->writes == log_->fail_write_at) {
      log_->marked += "<write failed>";
      return platform::make_error(platform::ErrorKind::broken_pipe, "reader went away");
    }
    // Must be tested before unflushed is set below, otherwise every write would report itself as
    // following an unflushed one.
    if (log_->unflushed) log_->write_without_flush = true;
    log_->text += bytes;
    log_->marked += bytes;
    log_->unflushed = true;
    return {};
  }
  platform::Status flush() override {
    log_->unflushed = false;
    return {};
  }
  // Has three outcomes: an error, true for a colour that was set, and false for one the terminal
  // cannot show. The error case returns before the mark is added, so marked shows no <fgN> for it.
  platform::Result<bool> set_foreground(unsigned colour) override {
    if (log_->colour_fails) {
      return platform::make_error(platform::ErrorKind::invalid_data, "bad colour sequence");
    }
    log_->marked += "<fg" + std::to_string(colour) + ">";
    return !log_->colour_cannot;
  }
  // Succeeds even with colour_fails set, so a test can tell an error from setting a colour apart
  // from anything the reset does.
  platform::Result<bool> reset_colour() override {
    log_->marked += "<reset>";
    return !log_->colour_cannot;
  }

 private:
  std::shared_ptr<TerminalLog> log_;
};

// The kind matters where time limits are given: integration checks use the 500/1000 ms pair by
// default, so tests of other limits overwrite d.kind.
CheckDesc check(std::string name) {
  CheckDesc d;
  d.name = std::move(name);
  d.kind = CheckKind::integration;
  return d;
}

// Differs from check() in the benchmark flag alone, which is enough to change the label padding
// and, in terse format, to get a full line instead of a dot.
CheckDesc bench(std::string name) {
  CheckDesc d = check(std::move(name));
  d.benchmark = true;
  return d;
}

// These three descriptions serve as the sample run in the transcripts and in the listing and
// failure tests, so renaming one means changing the expected text in each of them.
const CheckDesc kMessageFile = check("message_file_body_accepted");
const CheckDesc kPositional = check("positional_mangled_body_rejected");
const CheckDesc kStdin = check("stdin_body_accepted");

// Has just the two console formats. ReportFormat also has json and junit, for which
// make_console_writer returns null, so a Session cannot be asked for a format that leaves it
// without a writer.
enum class Format { pretty, terse };

// Feeds a writer the events of a run the way the run loop does, keeping the
// tally as the run loop keeps it.
class Session {
 public:
  // The defaults describe a parallel pretty run without colour or durations. Tests name the fields
  // that differ, and designated initializers must keep the order in which the fields are declared
  // here.
  struct Settings {
    Format format = Format::pretty;
    bool colour_on = false;
    // Decides when a pretty label appears: with the result if true, at check_starting if false.
    // Tests that look at text after start() alone therefore set it to false.
    bool parallel = true;
    std::size_t name_width = 0;
    // Leaving this empty turns the duration suffix off, even when a check is finished with a
    // duration.
    std::optional<TimeLimits> time_limits;
    bool show_output = false;
  };

  // Creates the log before the writer, as the terminal given to the writer needs a reference to
  // it. The body copies the settings field by field, so a new option has to be added both to
  // Settings and here.
  explicit Session(Settings s) : log(std::make_shared<TerminalLog>()) {
    ReportSettings settings;
    settings.format = s.format == Format::pretty ? ReportFormat::pretty : ReportFormat::terse;
    settings.colour_on = s.colour_on;
    settings.parallel_run = s.parallel;
    settings.name_width = s.name_width;
    settings.time_limits = s.time_limits;
    settings.show_output = s.show_output;
    // The writer owns the terminal from here on; the session and the terminal share the log.
    // Switches such as fail_write_at may still be set on the log before the first event.
    writer = make_console_writer(std::make_unique<RecordingTerminal>(log), settings);
  }
  Session() : Session(Settings{}) {}

  // Puts the totals in the tally before the writer is called, so a run that finishes no checks
  // still has the right filtered_out count for its summary.
  void planned(std::size_t count, std::size_t filtered_out = 0,
               std::optional<std::uint64_t> seed = std::nullopt) {
    tally.filtered_out = filtered_out;
    tally.total = count;
    expect_ok(writer->begin_run(count, seed));
  }
  void start(const CheckDesc& d) { expect_ok(writer->check_starting(d)); }
  // Hands the writer the tally as it stood before this check and counts the check afterwards.
  // Swapping the two lines would let the writer see a check as finished while it is still
  // reporting it. The output is needed by both calls, so it is not moved into the first.
  void finish(const CheckDesc& d, const CheckOutcome& o,
              std::optional<Duration> duration = std::nullopt, std::string output = {}) {
    expect_ok(writer->check_finished(d, o, duration, output, tally));
    testing::count_finished(tally, d, o, output);
  }
  // Starts and finishes one check.
  void one(const CheckDesc& d, const CheckOutcome& o,
           std::optional<Duration> duration = std::nullopt, std::string output = {}) {
    start(d);
    finish(d, o, duration, std::move(output));
  }
  // Returns the writer's verdict, true for a run that passed. An error also gives false, but is
  // recorded as a test failure first, so a test expecting a failed run cannot mistake a broken
  // report for one. The default of 840 ms matches the "0.84" that summary() assumes.
  bool end(Duration suite = 840ms) {
    tally.suite_duration = suite;
    platform::Result<bool> verdict = writer->end_run(tally);
    // The streamed part runs only when the expectation fails, so error() is not called on a result
    // that holds a value.
    EXPECT_TRUE(verdict.ok()) << verdict.error().describe();
    EXPECT_TRUE(log->all_flushed());
    return verdict.ok() && *verdict;
  }

  // Public so that tests can read the output and set the failure switches; it stays valid for the
  // session whatever the writer does with its terminal.
  std::shared_ptr<TerminalLog> log;
  std::unique_ptr<ReportWriter> writer;
  RunTally tally;

 private:
  // Checks flushing after each operation as well as its status. This is what makes a serial label
  // count as shown while its check is still running, rather than merely written.
  void expect_ok(const platform::Status& s) {
    EXPECT_TRUE(s.ok()) << s.error().describe();
    EXPECT_TRUE(log->all_flushed()) << "an operation left text unflushed";
  }
};

// The leading line feed does two jobs: after complete lines it makes an empty line, and after a
// terse row of dots it ends that row. The measured count is fixed at 0, so this helper does not
// fit a run with benchmark results.
std::string summary(std::string_view verdict, int passed, int failed, int ignored = 0,
                    int filtered = 0, std::string_view secs = "0.84") {
  return "\ntest result: " + std::string(verdict) + ". " + std::to_string(passed) + " passed; " +
         std::to_string(failed) + " failed; " + std::to_string(ignored) + " ignored; 0 measured; " +
         std::to_string(filtered) + " filtered out; finished in " + std::string(secs) + "s\n\n";
}

// ---- the transcripts ----

TEST(ConsoleTranscript, PassingParallelRun) {
  // Colour is on, yet the expected text below is plain, since colour calls are recorded in marked
  // and not in text.
  Session run({.colour_on = true});
  run.planned(3);
  run.start(kMessageFile);
  run.start(kPositional);
  run.start(kStdin);
  EXPECT_EQ(run.log->text, "\nrunning 3 tests\n") << "labels wait for the results";
  run.finish(kMessageFile, CheckOutcome::passed());
  // Finishes the third check before the second. The expected lines follow this finishing order,
  // not the order in which the checks were started.
  run.finish(kStdin, CheckOutcome::passed());
  run.finish(kPositional, CheckOutcome::passed());
  EXPECT_TRUE(run.end(843ms));
  EXPECT_EQ(run.log->text,
            "\n"
            "running 3 tests\n"
            "test message_file_body_accepted ... ok\n"
            "test stdin_body_accepted ... ok\n"
            "test positional_mangled_body_rejected ... ok\n"
            "\n"
            "test result: ok. 3 passed; 0 failed; 0 ignored; 0 measured; 0 filtered out; "
            "finished in 0.84s\n"
            "\n");
}

TEST(ConsoleTranscript, SerialRunWithReportTime) {
  // A default TimeLimits is enough to switch the suffix on. Durations are shown in seconds with
  // three decimals: 412'300us becomes <0.412s> and 2s + 5ms becomes <2.005s>.
  Session run({.parallel = false, .time_limits = TimeLimits{}});
  run.planned(3);
  run.start(kMessageFile);
  EXPECT_EQ(run.log->text, "\nrunning 3 tests\ntest message_file_body_accepted ... ")
      << "the label is shown while the check runs";
  run.finish(kMessageFile, CheckOutcome::passed(), 301ms);
  run.one(kPositional, CheckOutcome::passed(), 412'300us);
  run.one(kStdin, CheckOutcome::passed(), 2s + 5ms);
  EXPECT_TRUE(run.end(2'718ms));
  EXPECT_EQ(run.log->text,
            "\nrunning 3 tests\n"
            "test message_file_body_accepted ... ok <0.301s>\n"
            "test positional_mangled_body_rejected ... ok <0.412s>\n"
            "test stdin_body_accepted ... ok <2.005s>\n" +
                summary("ok", 3, 0, 0, 0, "2.72"));
}

TEST(ConsoleTranscript, TerseRun) {
  // Three dots do not fill a row, so no progress count follows them; the summary's own first line
  // feed ends the row, which is why there is no empty line before the result.
  Session run({.format = Format::terse, .colour_on = true});
  run.planned(3);
  run.one(kMessageFile, CheckOutcome::passed());
  run.one(kPositional, CheckOutcome::passed());
  run.one(kStdin, CheckOutcome::passed());
  EXPECT_TRUE(run.end());
  EXPECT_EQ(run.log->text,
            "\nrunning 3 tests\n"
            "...\n"
            "test result: ok. 3 passed; 0 failed; 0 ignored; 0 measured; 0 filtered out; "
            "finished in 0.84s\n"
            "\n");
}

TEST(ConsoleTranscript, FailingPrettyRun) {
  // Starts and ends with a line feed, and both show in the transcript: the first gives the empty
  // line under the block's header, the last is followed by one more line feed that closes the
  // block.
  const std::string failure_text =
      "\nthread 'positional_mangled_body_rejected' (4242) panicked at "
      "checks/intake_checks.cpp:97:5:\n"
      "expected a non-zero exit status, got 0\n"
      "note: run with `CHECK_BACKTRACE=1` environment variable to display a backtrace\n";
  Session run;
  run.planned(3);
  run.start(kMessageFile);
  run.start(kPositional);
  run.start(kStdin);
  run.finish(kMessageFile, CheckOutcome::passed());
  run.finish(kPositional, CheckOutcome::failed(), std::nullopt, failure_text);
  run.finish(kStdin, CheckOutcome::passed());
  EXPECT_FALSE(run.end());
  EXPECT_EQ(run.log->text,
            "\nrunning 3 tests\n"
            "test message_file_body_accepted ... ok\n"
            "test positional_mangled_body_rejected ... FAILED\n"
            "test stdin_body_accepted ... ok\n"
            "\n"
            "failures:\n"
            "\n"
            "---- positional_mangled_body_rejected stdout ----\n"
            "\n"
            "thread 'positional_mangled_body_rejected' (4242) panicked at "
            "checks/intake_checks.cpp:97:5:\n"
            "expected a non-zero exit status, got 0\n"
            "note: run with `CHECK_BACKTRACE=1` environment variable to display a backtrace\n"
            "\n"
            "\n"
            "failures:\n"
            "    positional_mangled_body_rejected\n" +
                summary("FAILED", 2, 1));
}

// The noun is singular for a count of 1 alone, so 0 reads "0 tests". The seed case uses the
// largest 64-bit value, which a signed or narrower conversion would print wrongly.
TEST(ConsoleTranscript, HeaderNounSeedAndEmptyRun) {
  struct Case {
    std::size_t count;
    std::optional<std::uint64_t> seed;
    std::string header;
  };
  const Case cases[] = {
      {0, std::nullopt, "\nrunning 0 tests\n"},
      {1, std::nullopt, "\nrunning 1 test\n"},
      {2, std::nullopt, "\nrunning 2 tests\n"},
      {3, 18446744073709551615ULL, "\nrunning 3 tests (shuffle seed: 18446744073709551615)\n"},
  };
  for (const Case& c : cases) {
    for (Format f : {Format::pretty, Format::terse}) {
      Session run({.format = f});
      run.planned(c.count, 0, c.seed);
      EXPECT_EQ(run.log->text, c.header);
    }
  }
  // Nothing selected: the summary still follows, all zero, with the duration.
  Session empty({.format = Format::terse});
  // Three checks were filtered out and none selected: the verdict is still ok, and 1 ms rounds to
  // "0.00".
  empty.planned(0, 3);
  EXPECT_TRUE(empty.end(1ms));
  EXPECT_EQ(empty.log->text, "\nrunning 0 tests\n" + summary("ok", 0, 0, 0, 3, "0.00"));
}

// ---- labels and result lines ----

TEST(PrettyResult, LabelModes) {
  // The flags overlap on purpose, because a label shows at most one mode. In a, ignore hides the
  // expected failure; in b, the expected failure wins over expect_build_failure; in c,
  // expect_build_failure wins over build_only; d has build_only alone and shows "compile".
  CheckDesc ignored_should_panic = check("a");
  ignored_should_panic.ignore = true;
  ignored_should_panic.expected_failure = FailureExpectation::Mode::any;
  CheckDesc should_panic = check("b");
  should_panic.expected_failure = FailureExpectation::Mode::with_text;
  should_panic.expect_build_failure = true;
  CheckDesc compile_fail = check("c");
  compile_fail.expect_build_failure = true;
  compile_fail.build_only = true;
  CheckDesc compile = check("d");
  compile.build_only = true;

  struct Case {
    CheckDesc desc;
    std::string label;
  };
  const Case cases[] = {
      {ignored_should_panic, "test a ... "},
      {should_panic, "test b - should panic ... "},
      {compile_fail, "test c - compile fail ... "},
      {compile, "test d - compile ... "},
      {check("e"), "test e ... "},
  };
  for (const Case& c : cases) {
    // A serial run writes the label on start, so it can be compared without any result after it.
    Session run({.parallel = false});
    run.start(c.desc);
    EXPECT_EQ(run.log->text, c.label);
  }
}

// Padding fills a benchmark name up to name_width and never cuts it: with a width of 10, "fast"
// gets six spaces, "exactly_10" none, and the longer name runs over. The check "tiny" stays
// unpadded although it is shorter than the width.
TEST(PrettyResult, BenchmarkNamesFillToNameWidthChecksNever) {
  Session run({.parallel = false, .name_width = 10});
  run.start(bench("fast"));
  run.start(bench("exactly_10"));
  run.start(bench("longer_than_10"));
  run.start(check("tiny"));
  EXPECT_EQ(run.log->text,
            "test fast       ... "
            "test exactly_10 ... "
            "test longer_than_10 ... "
            "test tiny ... ");
}

TEST(PrettyResult, OutcomeWordsAndColours) {
  CheckDesc with_message = check("slow_one");
  with_message.ignore = true;
  with_message.ignore_message = "needs a network";
  CheckDesc without_message = check("plain_one");
  without_message.ignore = true;
  // The median fills a 15-character field after the colon, so 1,234,567.00 with its 12 characters
  // gets three spaces. The +/- figure is max minus min, here 3000 - 1000 = 2,000.00.
  BenchSummary b;
  b.median = 1234567;
  b.min = 1000;
  b.max = 3000;

  struct Case {
    CheckDesc desc;
    CheckOutcome outcome;
    std::string coloured;
  };
  // The message given to failed_with does not appear on the result line; that line is the same as
  // for a plain failure. For a benchmark the colour covers the word "bench" but neither the colon
  // nor the figures.
  const Case cases[] = {
      {check("x"), CheckOutcome::passed(), "test x ... <fg2>ok<reset>\n"},
      {check("x"), CheckOutcome::failed(), "test x ... <fg1>FAILED<reset>\n"},
      {check("x"), CheckOutcome::failed_with("no panic"), "test x ... <fg1>FAILED<reset>\n"},
      {with_message, CheckOutcome::ignored(),
       "test slow_one ... <fg3>ignored, needs a network<reset>\n"},
      {without_message, CheckOutcome::ignored(), "test plain_one ... <fg3>ignored<reset>\n"},
      {bench("b"), CheckOutcome::measured(b),
       "test b ... <fg6>bench<reset>:   1,234,567.00 ns/iter (+/- 2,000.00)\n"},
      {check("x"), CheckOutcome::time_limit_exceeded(),
       "test x ... <fg1>FAILED (time limit exceeded)<reset>\n"},
  };
  for (const Case& c : cases) {
    // No begin_run is needed here: a parallel session writes label and result together in
    // check_finished, so the log holds exactly one line.
    Session on({.colour_on = true});
    on.finish(c.desc, c.outcome);
    EXPECT_EQ(on.log->marked, c.coloured);

    // Colour off: the same bytes, and the terminal's colour is never touched.
    Session off({.colour_on = false});
    off.finish(c.desc, c.outcome);
    // With colour off, marked would contain extra <fgN> or <reset> marks if the writer touched the
    // colour at all, so equality with plain text proves that it did not.
    EXPECT_EQ(off.log->marked, on.log->text);
    EXPECT_EQ(off.log->text, on.log->text);
  }
}

TEST(PrettyResult, ColourTheTerminalCannotShowIsNoError) {
  Session run({.colour_on = true});
  // The terminal now answers false to both colour calls. The word must still be written, and
  // finish() fails the test if the writer turns that answer into an error.
  run.log->colour_cannot = true;
  run.finish(check("x"), CheckOutcome::passed());
  EXPECT_EQ(run.log->marked, "test x ... <fg2>ok<reset>\n") << "reset is still called";
  EXPECT_EQ(run.log->text, "test x ... ok\n");
}

TEST(PrettyResult, TimeSuffixColourAtThresholds) {
  // The doc limits are changed from the defaults so that a writer using the integration pair for
  // doc checks would fail: at 1'999ms that pair would already give the red suffix.
  TimeLimits limits;  // unit 50/100 ms, integration and doc 500/1000 ms
  limits.doc = {2s, 3s};
  struct Case {
    CheckKind kind;
    Duration duration;
    std::string suffix;
  };
  // Limits are inclusive and compared with the exact duration, not the rounded one. 499'999'999ns
  // prints as 0.500s but stays uncoloured, while 500ms prints the same digits in colour 3; at 1s
  // the colour becomes 1. Checks of unknown kind have limits of 60 s and 120 s.
  const Case cases[] = {
      {CheckKind::integration, 499'999'999ns, " <0.500s>"},
      {CheckKind::integration, 500ms, "<fg3> <0.500s><reset>"},
      {CheckKind::integration, 999'999'999ns, "<fg3> <1.000s><reset>"},
      {CheckKind::integration, 1s, "<fg1> <1.000s><reset>"},
      {CheckKind::integration, 1s + 1ns, "<fg1> <1.000s><reset>"},
      {CheckKind::unit, 49ms, " <0.049s>"},
      {CheckKind::unit, 50ms, "<fg3> <0.050s><reset>"},
      {CheckKind::unit, 100ms, "<fg1> <0.100s><reset>"},
      {CheckKind::doc, 1'999ms, " <1.999s>"},
      {CheckKind::doc, 2s, "<fg3> <2.000s><reset>"},
      {CheckKind::doc, 3s, "<fg1> <3.000s><reset>"},
      {CheckKind::unknown, 59'999ms, " <59.999s>"},
      {CheckKind::unknown, 60s, "<fg3> <60.000s><reset>"},
      {CheckKind::unknown, 119s + 999'999'999ns, "<fg3> <120.000s><reset>"},
      {CheckKind::unknown, 120s, "<fg1> <120.000s><reset>"},
  };
  for (const Case& c : cases) {
    CheckDesc d = check("x");
    d.kind = c.kind;
    Session on({.colour_on = true, .time_limits = limits});
    on.finish(d, CheckOutcome::passed(), c.duration);
    // The suffix has a colour span of its own, opened after the outcome word's reset, and its
    // leading space lies inside that span.
    EXPECT_EQ(on.log->marked, "test x ... <fg2>ok<reset>" + c.suffix + "\n")
        << "kind " << static_cast<int>(c.kind) << ", " << c.duration.count() << " ns";

    Session off({.colour_on = false, .time_limits = limits});
    off.finish(d, CheckOutcome::passed(), c.duration);
    EXPECT_EQ(off.log->marked, off.log->text) << "no colour calls with colour off";
    EXPECT_EQ(off.log->text, on.log->text);
  }
}

// Both parts are needed, limits in the settings and a duration on the event; with either one
// absent the line ends right after the word.
TEST(PrettyResult, TimeSuffixNeedsLimitsAndDuration) {
  Session no_limits;
  no_limits.finish(check("x"), CheckOutcome::passed(), 2s);
  EXPECT_EQ(no_limits.log->text, "test x ... ok\n");

  Session no_duration({.time_limits = TimeLimits{}});
  no_duration.finish(check("x"), CheckOutcome::passed());
  EXPECT_EQ(no_duration.log->text, "test x ... ok\n");

  // The suffix follows every outcome word that has a duration.
  Session failed({.time_limits = TimeLimits{}});
  failed.finish(check("x"), CheckOutcome::time_limit_exceeded(), 1'500ms);
  EXPECT_EQ(failed.log->text, "test x ... FAILED (time limit exceeded) <1.500s>\n");

  // The terse format never shows durations.
  Session terse({.format = Format::terse, .time_limits = TimeLimits{}});
  terse.planned(1);
  terse.finish(check("x"), CheckOutcome::passed(), 2s);
  EXPECT_EQ(terse.log->text, "\nrunning 1 test\n.");
}

// Calls the writer directly because Session has no wrapper for this event. No run was begun, so
// the log contains the notice alone, a whole line in terse format too.
TEST(ConsoleReport, LongRunningNoticeInBothFormats) {
  for (Format f : {Format::pretty, Format::terse}) {
    Session run({.format = f});
    ASSERT_TRUE(run.writer->check_running_long(kStdin).ok());
    EXPECT_EQ(run.log->text, "test stdin_body_accepted has been running for over 60 seconds\n");
  }
}

// ---- terse ----

TEST(TerseResult, TwoHundredPassesWrapAfter87) {
  // A row holds 87 results and then gets its progress and a line feed: 200 = 87 + 87 + 26. The
  // last 26 do not fill a row, so they get no count and the summary ends their row.
  Session run({.format = Format::terse});
  run.planned(200);
  for (int i = 0; i < 200; ++i) run.one(check("c" + std::to_string(i)), CheckOutcome::passed());
  EXPECT_TRUE(run.end());
  EXPECT_EQ(run.log->text, "\nrunning 200 tests\n" + std::string(87, '.') + " 87/200\n" +
                               std::string(87, '.') + " 174/200\n" + std::string(26, '.') +
                               summary("ok", 200, 0));
}

TEST(TerseResult, FailureGetsALineOfItsOwn) {
  Session run({.format = Format::terse, .colour_on = true});
  run.planned(100);
  // Leaves a row open with five dots. The failure that follows must first close it with " 5/100"
  // and a line feed, so that its name starts a line.
  for (int i = 0; i < 5; ++i) run.one(check("p"), CheckOutcome::passed());
  run.one(check("broken"), CheckOutcome::failed());
  // At the start of a line: no progress before it.
  run.one(check("slow"), CheckOutcome::time_limit_exceeded());
  // Terse failure lines read the same for a plain failure, an exceeded time limit and a failure
  // with a message; the difference is not shown on the line.
  run.one(check("noted"), CheckOutcome::failed_with("did not fail"));
  // Failures count towards the progress but not towards the line's 87.
  for (int i = 0; i < 87; ++i) run.one(check("p"), CheckOutcome::passed());
  run.one(check("i"), CheckOutcome::ignored());
  EXPECT_EQ(run.log->text,
            "\nrunning 100 tests\n"
            "..... 5/100\n"
            "broken --- FAILED\n"
            "slow --- FAILED\n"
            "noted --- FAILED\n" +
                std::string(87, '.') + " 95/100\ni");
  EXPECT_NE(run.log->marked.find("\nbroken --- <fg1>FAILED<reset>\n"), std::string::npos);
  EXPECT_NE(run.log->marked.find("<fg2>.<reset> 95/100\n<fg3>i<reset>"), std::string::npos);
}

// The 87th pass has already written " 87/88" and ended its row. The failure is then at the start
// of a line, so writing the progress again would repeat it.
TEST(TerseResult, FailureRightAfterAFullLineGetsNoSecondProgress) {
  Session run({.format = Format::terse});
  run.planned(88);
  for (int i = 0; i < 87; ++i) run.one(check("p"), CheckOutcome::passed());
  run.one(check("f"), CheckOutcome::failed());
  EXPECT_EQ(run.log->text,
            "\nrunning 88 tests\n" + std::string(87, '.') + " 87/88\nf --- FAILED\n");
}

TEST(TerseResult, BenchmarksShowTheirLineAndLeaveTheCountersAlone) {
  BenchSummary b;
  b.median = 1000;
  b.mb_per_second = 12;
  for (bool parallel : {false, true}) {
    // The width of 6 pads "b" with five spaces. Both values of parallel must give the same text,
    // so the benchmark's label may come at start or with the result without any visible
    // difference.
    Session run(
        {.format = Format::terse, .colour_on = true, .parallel = parallel, .name_width = 6});
    run.planned(4);
    run.one(check("p"), CheckOutcome::passed());
    run.start(check("p2"));  // nothing for a check
    run.start(bench("b"));
    run.finish(bench("b"), CheckOutcome::measured(b));
    // This dot follows the benchmark's line. The failure after it shows " 2/4", which counts the
    // two dots but not the benchmark, although three results have been reported by then.
    run.one(check("p"), CheckOutcome::passed());
    run.one(check("f"), CheckOutcome::failed());
    EXPECT_EQ(
        run.log->marked,
        "\nrunning 4 tests\n<fg2>.<reset>test b      ... <fg6>bench<reset>:       "
        "1,000.00 ns/iter (+/- 0.00) = 12 MB/s\n<fg2>.<reset> 2/4\nf --- <fg1>FAILED<reset>\n")
        << (parallel ? "parallel" : "serial");
  }
}

// The note after the summary takes a run of exactly one check that was ignored and has a message.
// The blocks below drop one condition at a time: no message, a second check, and the pretty
// format, which already shows the message on the result line.
TEST(TerseEnd, SingleIgnoreNote) {
  CheckDesc with_message = check("slow_one");
  with_message.ignore = true;
  with_message.ignore_message = "needs a network";
  CheckDesc without_message = check("plain_one");
  without_message.ignore = true;

  {
    Session run({.format = Format::terse});
    // The two filtered-out checks do not count against the run being a single one; the note is
    // still written.
    run.planned(1, 2);
    run.one(with_message, CheckOutcome::ignored());
    EXPECT_TRUE(run.end());
    EXPECT_EQ(run.log->text, "\nrunning 1 test\ni" + summary("ok", 0, 0, 1, 2) +
                                 "test: slow_one, ignore_message: needs a network\n\n");
  }
  {
    Session run({.format = Format::terse});
    run.planned(1);
    run.one(without_message, CheckOutcome::ignored());
    EXPECT_TRUE(run.end());
    EXPECT_EQ(run.log->text, "\nrunning 1 test\ni" + summary("ok", 0, 0, 1));
  }
  {
    Session run({.format = Format::terse});
    run.planned(2);
    run.one(with_message, CheckOutcome::ignored());
    run.one(check("p"), CheckOutcome::passed());
    EXPECT_TRUE(run.end());
    EXPECT_EQ(run.log->text, "\nrunning 2 tests\ni." + summary("ok", 1, 0, 1));
  }
  {
    // The pretty format never writes the note.
    Session run({.parallel = false});
    run.planned(1);
    run.one(with_message, CheckOutcome::ignored());
    EXPECT_TRUE(run.end());
    EXPECT_EQ(run.log->text, "\nrunning 1 test\ntest slow_one ... ignored, needs a network\n" +
                                 summary("ok", 0, 0, 1));
  }
}

// ---- result sections ----

TEST(ResultSection, ChecksWithoutOutputGiveTheHeaderTwice) {
  // A section has two parts, each with the header: first the output blocks, then the names. With
  // no output the first part is just its header. The names are sorted, alpha before zeta, although
  // zeta finished first.
  Session run;
  run.planned(2);
  run.finish(check("zeta"), CheckOutcome::failed());
  run.finish(check("alpha"), CheckOutcome::failed());
  EXPECT_FALSE(run.end());
  EXPECT_EQ(run.log->text,
            "\nrunning 2 tests\ntest zeta ... FAILED\ntest alpha ... FAILED\n"
            "\nfailures:\n"
            "\nfailures:\n    alpha\n    zeta\n" +
                summary("FAILED", 0, 2));
}

TEST(ResultSection, OutputBlocksInArrivalOrderNamesSortedByBytes) {
  Session run({.format = Format::terse});
  run.planned(6);
  // No line feed at the end: exactly one follows. One at the end: an empty line follows.
  run.finish(check("b"), CheckOutcome::failed(), std::nullopt, "no newline");
  run.finish(check("B"), CheckOutcome::failed());
  run.finish(check("ab"), CheckOutcome::failed(), std::nullopt, "with newline\n");
  // A name beginning with a byte above the ASCII range, which byte order puts after every plain
  // letter. For the same reason B and Z come before a in the expected list.
  run.finish(check("\xC3\xA9t\xC3\xA9"), CheckOutcome::failed());
  // Output that is not valid UTF-8 is shown with the replacement character in place of the bad
  // byte, and the failure's message follows the output as a note line.
  run.finish(check("a"), CheckOutcome::failed_with("panicked after reporting success"),
             std::nullopt, "bad \xFF byte\n");
  run.finish(check("Z"), CheckOutcome::failed());
  EXPECT_FALSE(run.end());
  const std::string expected_end =
      "\nfailures:\n"
      "\n"
      "---- b stdout ----\nno newline\n"
      "---- ab stdout ----\nwith newline\n\n"
      "---- a stdout ----\nbad \xEF\xBF\xBD byte\nnote: panicked after reporting success\n"
      "\nfailures:\n"
      "    B\n    Z\n    a\n    ab\n    b\n    \xC3\xA9t\xC3\xA9\n" +
      summary("FAILED", 0, 6);
  EXPECT_THAT(run.log->text, ::testing::EndsWith(expected_end));
}

TEST(ResultSection, LargeOutputsAmongSmallOnesKeepTheirPlaceAndBytes) {
  // Past 64 KiB an output is written on its own, the others gathered.
  const std::string filler(100 * 1024, 'x');
  // The literals are kept apart because a hex escape takes in every hex digit after it: written as
  // one literal, the "e" of "end" would become part of the escape.
  const std::string large = filler + "\xFF" + "end\n";
  const std::string large_shown = filler + "\xEF\xBF\xBD" + "end\n";
  using Outputs = std::vector<std::pair<std::string, std::string>>;
  // Puts the large output in the middle, at the start, at the end, and next to another large one.
  // Small blocks gathered before a large one must be written ahead of it, or the blocks would
  // change places.
  const Outputs orders[] = {
      {{"s1", "one"}, {"L", large}, {"s2", "two\n"}},
      {{"L", large}, {"s1", "one"}},
      {{"s1", "one"}, {"L", large}},
      {{"L", large}, {"M", large}},
  };
  for (const Outputs& outputs : orders) {
    Session run({.format = Format::terse});
    run.planned(outputs.size());
    std::string blocks;
    std::vector<std::string> names;
    for (const auto& [name, output] : outputs) {
      run.finish(check(name), CheckOutcome::failed(), std::nullopt, output);
      // Builds the expected block: header line, shown bytes, one line feed. An output without a
      // line feed at its end gets one, while "two\n" ends up followed by an empty line.
      blocks += "---- " + name + " stdout ----\n" + (output == large ? large_shown : output) + "\n";
      names.push_back(name);
    }
    EXPECT_FALSE(run.end());
    // The blocks above keep the order of arrival, but the list of names is sorted, so L comes
    // before s1 by byte value.
    std::sort(names.begin(), names.end());
    std::string expected_end = "\nfailures:\n\n" + blocks + "\nfailures:\n";
    for (const std::string& name : names) expected_end += "    " + name + "\n";
    expected_end += summary("FAILED", 0, static_cast<int>(outputs.size()));
    const std::string& text = run.log->text;
    // Without this, a text that is too short would make the unsigned subtraction below wrap
    // around, and substr would throw instead of the test failing cleanly.
    ASSERT_GE(text.size(), expected_end.size());
    // Compares inside EXPECT_TRUE, so a mismatch does not print two strings of over 100 KiB; the
    // message names the first output to identify the order.
    EXPECT_TRUE(text.substr(text.size() - expected_end.size()) == expected_end)
        << "order starting with " << outputs.front().first;
  }
}

// The section for passed checks has the same two parts as the one for failures. "quiet" printed
// nothing, so it has no block but is still listed by name.
TEST(ResultSection, SuccessesWithShowOutput) {
  for (Format f : {Format::pretty, Format::terse}) {
    Session run({.format = f, .show_output = true});
    run.planned(2);
    run.finish(check("quiet"), CheckOutcome::passed());
    run.finish(check("chatty"), CheckOutcome::passed(), std::nullopt, "hello\n");
    EXPECT_TRUE(run.end());
    const std::string expected_end =
        "\nsuccesses:\n\n---- chatty stdout ----\nhello\n\n"
        "\nsuccesses:\n    chatty\n    quiet\n" +
        summary("ok", 2, 0);
    EXPECT_THAT(run.log->text, ::testing::EndsWith(expected_end));
  }
}

TEST(ResultSection, OnlyTimeLimitFailures) {
  {
    // In terse format the section has its two headers and nothing under them: neither the name nor
    // the output of a check that exceeded its limit is listed. The summary still counts it as
    // failed.
    Session run({.format = Format::terse});
    run.planned(1);
    run.finish(check("slow"), CheckOutcome::time_limit_exceeded(), std::nullopt, "ran\n");
    EXPECT_FALSE(run.end());
    EXPECT_EQ(run.log->text,
              "\nrunning 1 test\nslow --- FAILED\n"
              "\nfailures:\n"
              "\nfailures:\n" +
                  summary("FAILED", 0, 1));
  }
  {
    // The pretty format has a separate section for exceeded limits, with output and names. With no
    // plain failures, the plain section is left out altogether.
    Session run;
    run.planned(1);
    run.finish(check("slow"), CheckOutcome::time_limit_exceeded(), std::nullopt, "ran\n");
    EXPECT_FALSE(run.end());
    EXPECT_EQ(run.log->text,
              "\nrunning 1 test\ntest slow ... FAILED (time limit exceeded)\n"
              "\nfailures (time limit exceeded):\n"
              "\n---- slow stdout ----\nran\n\n"
              "\nfailures (time limit exceeded):\n    slow\n" +
                  summary("FAILED", 0, 1));
  }
  {
    // Both kinds in pretty: plain failures first.
    Session run;
    run.planned(2);
    // The slow check finishes first, yet its section is expected second, so the order of sections
    // does not depend on the order of arrival.
    run.finish(check("slow"), CheckOutcome::time_limit_exceeded());
    run.finish(check("bad"), CheckOutcome::failed());
    EXPECT_FALSE(run.end());
    EXPECT_NE(run.log->text.find("\nfailures:\n\nfailures:\n    bad\n"
                                 "\nfailures (time limit exceeded):\n"
                                 "\nfailures (time limit exceeded):\n    slow\n"),
              std::string::npos)
        << run.log->text;
  }
}

TEST(ConsoleReport, SummaryColours) {
  Session pass({.format = Format::terse, .colour_on = true});
  pass.planned(0);
  EXPECT_TRUE(pass.end());
  EXPECT_EQ(pass.log->marked,
            "\nrunning 0 tests\n\ntest result: <fg2>ok<reset>. 0 passed; 0 failed; "
            "0 ignored; 0 measured; 0 filtered out; finished in 0.84s\n\n");

  Session fail({.colour_on = true});
  fail.planned(1);
  fail.finish(check("x"), CheckOutcome::failed());
  // The summary rounds to two decimals, as 2'718ms to "2.72" in the serial transcript shows;
  // 1'005ms lies on the border between two values and is expected as "1.00".
  EXPECT_FALSE(fail.end(1'005ms));
  EXPECT_NE(fail.log->marked.find("\ntest result: <fg1>FAILED<reset>. 0 passed; 1 failed;"),
            std::string::npos);
  EXPECT_NE(fail.log->marked.find("finished in 1.00s\n\n"), std::string::npos);
}

// ---- listing ----

TEST(Listing, PrettyCountLine) {
  struct Case {
    std::vector<std::pair<CheckDesc, std::string_view>> entries;
    std::string text;
  };
  // The empty line before the counts separates them from the entries, so an empty listing does not
  // have it. Each of the two nouns follows its own count: "1 test, 1 benchmark" but "0 tests, 2
  // benchmarks".
  const Case cases[] = {
      {{}, "0 tests, 0 benchmarks\n"},
      {{{kMessageFile, "test"}, {kPositional, "test"}, {kStdin, "test"}},
       "message_file_body_accepted: test\n"
       "positional_mangled_body_rejected: test\n"
       "stdin_body_accepted: test\n"
       "\n"
       "3 tests, 0 benchmarks\n"},
      {{{check("one"), "test"}, {bench("b"), "benchmark"}},
       "one: test\nb: benchmark\n\n1 test, 1 benchmark\n"},
      {{{bench("b1"), "benchmark"}, {bench("b2"), "benchmark"}},
       "b1: benchmark\nb2: benchmark\n\n0 tests, 2 benchmarks\n"},
  };
  for (const Case& c : cases) {
    auto log = std::make_shared<TerminalLog>();
    PrettyWriter writer(std::make_unique<RecordingTerminal>(log), ReportSettings{});
    // The caller counts the entries and passes the totals to end_listing, as the tests do with the
    // run's tally.
    ListingTally tally;
    ASSERT_TRUE(writer.begin_listing().ok());
    for (const auto& [desc, word] : c.entries) {
      ASSERT_TRUE(writer.list_entry(desc, word).ok());
      (word == "test" ? tally.checks : tally.benchmarks) += 1;
    }
    ASSERT_TRUE(writer.end_listing(tally).ok());
    EXPECT_EQ(log->text, c.text);
    EXPECT_TRUE(log->all_flushed());
  }
}

TEST(Listing, TerseIsTheEntryLinesAlone) {
  auto log = std::make_shared<TerminalLog>();
  ReportSettings terse;
  terse.format = ReportFormat::terse;
  auto writer = make_console_writer(std::make_unique<RecordingTerminal>(log), terse);
  ListingTally tally;
  ASSERT_TRUE(writer->begin_listing().ok());
  ASSERT_TRUE(writer->list_entry(kStdin, "test").ok());
  // The count is set to a real value to show that the terse writer ignores it; the text ends after
  // the entry line.
  tally.checks = 1;
  ASSERT_TRUE(writer->end_listing(tally).ok());
  EXPECT_EQ(log->text, "stdin_body_accepted: test\n");
}

// ---- colour choice and factory ----

TEST(ColourChoice, Table) {
  for (bool no_capture : {false, true}) {
    for (bool terminal : {false, true}) {
      for (bool no_colour : {false, true}) {
        EXPECT_TRUE(colour_enabled(ColorChoice::always, no_capture, terminal, no_colour));
        EXPECT_FALSE(colour_enabled(ColorChoice::never, no_capture, terminal, no_colour));
        EXPECT_EQ(colour_enabled(ColorChoice::auto_, no_capture, terminal, no_colour),
                  !no_capture && terminal && !no_colour);
      }
    }
  }
}

// Set and not empty, whatever the value (also "0"); on Windows in any
// letter case, as every variable there.
TEST(ColourChoice, NoColourIsAskedByAnyValueThatIsNotEmpty) {
  const test_support::ScopedEnv saved("NO_COLOR", std::nullopt);
  struct Case {
    std::optional<std::string> value;
    bool asked;
  };
  const Case cases[] = {{std::nullopt, false}, {"", false},     {"1", true},
                        {"0", true},           {"false", true}, {" ", true}};
  for (const Case& c : cases) {
    // Clears the value of the previous row, since a row without a value has to run with the
    // variable unset, not empty.
    platform::env_unset("NO_COLOR");
    if (c.value) platform::env_set("NO_COLOR", *c.value);
    EXPECT_EQ(no_colour_asked(), c.asked) << (c.value ? "[" + *c.value + "]" : "unset");
  }
  platform::env_unset("NO_COLOR");
  platform::env_set("no_color", "1");
  // Where names are compared without regard to case, the lower-case variable counts as NO_COLOR;
  // elsewhere it is a different variable and must be ignored. Asking the platform helper lets one
  // expectation fit both.
  EXPECT_EQ(no_colour_asked(), platform::env_names_equal("NO_COLOR", "no_color"));
  // The guard at the top was given the upper-case name, so on a case-sensitive platform this
  // variable would otherwise stay set for later tests.
  platform::env_unset("no_color");
}

TEST(ConsoleFactory, FormatsAndTheirWriters) {
  auto make = [](ReportFormat f) {
    ReportSettings settings;
    settings.format = f;
    settings.time_limits = TimeLimits{};
    return make_console_writer(std::make_unique<RecordingTerminal>(std::make_shared<TerminalLog>()),
                               settings);
  };
  // The temporary writer lives until the end of the full expression, so the raw pointer is still
  // valid during the cast. It must not be kept beyond this line.
  EXPECT_NE(dynamic_cast<PrettyWriter*>(make(ReportFormat::pretty).get()), nullptr);
  EXPECT_NE(dynamic_cast<TerseWriter*>(make(ReportFormat::terse).get()), nullptr);
  // json and junit are not console formats: this factory answers with a null pointer, which
  // callers have to expect.
  EXPECT_EQ(make(ReportFormat::json), nullptr);
  EXPECT_EQ(make(ReportFormat::junit), nullptr);
}

// The one table of formats, read from its four sides: the run's writer, the
// listing's writer (junit lists as pretty), and which of them write a
// document that nothing else may share standard output with.
TEST(FormatTable, WritersOfRunAndListingAndWhoWritesForTools) {
  struct Case {
    ReportFormat format;
    const char* run;
    const char* listing;
    bool machine_run;
    bool machine_listing;
  };
  const Case cases[] = {
      {ReportFormat::pretty, "pretty", "pretty", false, false},
      {ReportFormat::terse, "terse", "terse", false, false},
      {ReportFormat::json, "json", "json", true, true},
      {ReportFormat::junit, "junit", "pretty", true, false},
  };
  // Names a writer by its dynamic type. A null pointer fails every cast and gives "none", which no
  // row expects, so a missing writer is reported as a mismatch and not as a crash.
  auto kind = [](const ReportWriter* w) -> std::string {
    if (dynamic_cast<const PrettyWriter*>(w) != nullptr) return "pretty";
    if (dynamic_cast<const TerseWriter*>(w) != nullptr) return "terse";
    if (dynamic_cast<const JsonReportWriter*>(w) != nullptr) return "json";
    if (dynamic_cast<const JunitReportWriter*>(w) != nullptr) return "junit";
    return "none";
  };
  for (const Case& c : cases) {
    HarnessOptions options;
    options.format = c.format;
    options.color = ColorChoice::never;  // no terminal description is looked for
    const int format = static_cast<int>(c.format);
    EXPECT_EQ(kind(make_run_writer(run_report_settings(options, {}, 1)).get()), c.run) << format;
    EXPECT_EQ(kind(make_listing_writer(listing_report_settings(options)).get()), c.listing)
        << format;
    EXPECT_EQ(writes_machine_readable_report(options), c.machine_run) << format;
    // The same options are asked again as a listing. This changes the answer for junit alone, from
    // true to false, because its listing is plain text for people.
    options.list = true;
    EXPECT_EQ(writes_machine_readable_report(options), c.machine_listing) << format;
  }
}

// ---- errors ----

// Every write of a failing run's report, made to fail in turn: the operation
// returns that very error and writes nothing after it.
TEST(WriteFailure, FirstFailingWriteEndsTheOperation) {
  for (Format f : {Format::pretty, Format::terse}) {
    // Runs one fixed report and stops at the first error. The log comes back through a reference
    // because it is needed exactly when the call returns an error. With fail_at = 0 no write
    // fails.
    auto drive = [f](int fail_at, std::shared_ptr<TerminalLog>& log) -> platform::Status {
      log = std::make_shared<TerminalLog>();
      log->fail_write_at = fail_at;
      ReportSettings settings;
      settings.format = f == Format::pretty ? ReportFormat::pretty : ReportFormat::terse;
      settings.colour_on = true;
      settings.time_limits = TimeLimits{};
      settings.show_output = true;
      auto w = make_console_writer(std::make_unique<RecordingTerminal>(log), settings);
      // Filled in by hand and never updated by the events below, with a pass, a failure and an
      // exceeded limit that all have entries, so that end_run has several sections to write and
      // more places to fail.
      RunTally tally;
      tally.failed = 1;
      tally.passed = 1;
      tally.suite_duration = 1s;
      tally.passes.push_back({kStdin, "said hello\n"});
      tally.failures.push_back({kPositional, "\nthread 'x' panicked\n"});
      tally.time_failures.push_back({kMessageFile, ""});
      if (platform::Status s = w->begin_run(3, 7); !s.ok()) return s;
      if (platform::Status s = w->check_starting(kStdin); !s.ok()) return s;
      if (platform::Status s = w->check_finished(kStdin, CheckOutcome::passed(), 10ms, "", tally);
          !s.ok()) {
        return s;
      }
      if (platform::Status s = w->check_starting(kPositional); !s.ok()) return s;
      if (platform::Status s =
              w->check_finished(kPositional, CheckOutcome::failed(), 10ms, "", tally);
          !s.ok()) {
        return s;
      }
      platform::Result<bool> r = w->end_run(tally);
      if (!r.ok()) return std::move(r).error();
      return {};
    };

    std::shared_ptr<TerminalLog> full;
    ASSERT_TRUE(drive(0, full).ok());
    // The complete run tells how many writes there are to break. The loop depends on the report
    // being written in the same pieces every time up to the failing one.
    const int total = full->writes;
    // Guards the loop itself: a report sent in a handful of writes would leave few failure points
    // to try.
    ASSERT_GT(total, 10);
    for (int k = 1; k <= total; ++k) {
      std::shared_ptr<TerminalLog> log;
      platform::Status s = drive(k, log);
      ASSERT_FALSE(s.ok()) << "write " << k;
      EXPECT_EQ(s.error().kind, platform::ErrorKind::broken_pipe);
      EXPECT_EQ(s.error().message, "reader went away");
      EXPECT_EQ(log->writes, k) << "nothing is written after the failed write " << k;
      // What reached the terminal must be a prefix of the complete report: nothing skipped,
      // reordered or added before the failure.
      EXPECT_EQ(full->text.compare(0, log->text.size(), log->text), 0);
    }
  }
}

TEST(WriteFailure, ColourFailureAndColourResetAfterAFailedWrite) {
  // A colour that cannot be expanded is an error of the operation: the word is not written.
  Session bad_colour({.colour_on = true});
  bad_colour.log->colour_fails = true;
  // Calls the writer directly, since Session::finish would count the expected error as a test
  // failure.
  platform::Status s = bad_colour.writer->check_finished(check("x"), CheckOutcome::passed(),
                                                         std::nullopt, "", bad_colour.tally);
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error().kind, platform::ErrorKind::invalid_data);
  EXPECT_EQ(bad_colour.log->text, "test x ... ");

  // A failed coloured word still gets its colour put back.
  Session failed_word({.colour_on = true});
  // The first write is the label "test x ... " and the second the word "ok", so this breaks the
  // write between setting the colour and resetting it. A return without the reset would leave the
  // terminal coloured.
  failed_word.log->fail_write_at = 2;
  s = failed_word.writer->check_finished(check("x"), CheckOutcome::passed(), std::nullopt, "",
                                         failed_word.tally);
  // The reset succeeds here, and its success must not replace the error of the write before it.
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(failed_word.log->marked, "test x ... <fg2><write failed><reset>");
}

TEST(WriteFailure, MissingTerminalIsAnErrorNotACrash) {
  ReportSettings coloured;
  coloured.colour_on = true;
  // The writer accepts a null terminal at construction and reports it from the operations that
  // need one. Colour is on so that check_finished and end_run meet the null on the coloured path
  // as well.
  PrettyWriter writer(nullptr, coloured);
  EXPECT_FALSE(writer.begin_run(1, std::nullopt).ok());
  RunTally tally;
  EXPECT_FALSE(writer.check_finished(kStdin, CheckOutcome::passed(), std::nullopt, "", tally).ok());
  EXPECT_FALSE(writer.end_run(tally).ok());
}

}  // namespace
}  // namespace harness
