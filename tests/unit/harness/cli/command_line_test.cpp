#include "harness/cli/command_line.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "harness/check_contract.h"
#include "harness/cli/option_table.h"
#include "platform/env.h"
#include "platform/fs.h"
#include "platform/process.h"

namespace harness {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// Stands first in the argument lists given to the parser, which numbers arguments from the one
// after it, and is also the name shown in the help.
constexpr const char* program_name = "new_alarm_intake";

// A variable that a test sets in this process must be listed here, or its value leaks into the
// tests that follow.
const char* const cleared_variables[] = {
    "CHECK_BOOTSTRAP", "CHECK_NOCAPTURE",        "CHECK_SHUFFLE",  "CHECK_SHUFFLE_SEED",
    "CHECK_TIME_UNIT", "CHECK_TIME_INTEGRATION", "CHECK_TIME_DOC",
};

// A value that is not text on either platform: an unpaired surrogate in its
// WTF-8 form (invalid UTF-8 on POSIX, a lone UTF-16 unit on Windows).
constexpr const char* not_text = "\xED\xA0\x80";

// For tests that call the parser directly; the table checkers below prepend the program name
// themselves.
std::vector<std::string> command(const std::vector<std::string>& args) {
  std::vector<std::string> out{program_name};
  out.insert(out.end(), args.begin(), args.end());
  return out;
}

// Every field, so that a comparison also catches a side effect on a field
// the case did not mean to touch.
std::string describe(const HarnessOptions& o) {
  std::ostringstream s;
  auto list = [&](const std::vector<std::string>& items) {
    s << '[';
    // The brackets keep item borders visible: an empty list prints as [] and a list holding one
    // empty string as [<>], which the case for `--skip=` depends on.
    for (const auto& item : items) s << '<' << item << '>';
    s << ']';
  };
  auto thresholds = [&](const Thresholds& t) {
    // Prints raw tick counts, so two thresholds compare equal only if their stored durations are
    // the same; the unit does not matter as both sides use the same type.
    s << t.warn.count() << '/' << t.critical.count() << ' ';
  };
  s << "list=" << o.list << " filters=";
  list(o.filters);
  s << " exact=" << o.exact << " exclude_should_panic=" << o.exclude_should_panic
    << " ignored_mode=" << static_cast<int>(o.ignored_mode) << " run_checks=" << o.run_checks
    << " run_benchmarks=" << o.run_benchmarks << " logfile=" << o.logfile.value_or("(none)")
    << " no_capture=" << o.no_capture << " color=" << static_cast<int>(o.color)
    << " format=" << static_cast<int>(o.format) << " shuffle=" << o.shuffle
    << " shuffle_seed=" << (o.shuffle_seed ? std::to_string(*o.shuffle_seed) : "(none)")
    << " test_threads=" << (o.test_threads ? std::to_string(*o.test_threads) : "(none)")
    << " skip=";
  list(o.skip);
  s << " time_limits=";
  if (o.time_limits) {
    s << "enforce:" << o.time_limits->enforce << ' ';
    thresholds(o.time_limits->unit);
    thresholds(o.time_limits->integration);
    thresholds(o.time_limits->doc);
  } else {
    s << "(none) ";
  }
  s << "fail_fast=" << o.fail_fast << " show_output=" << o.show_output;
  return s.str();
}

std::string outcome_text(const ParseOutcome& outcome) {
  if (!outcome.ok()) {
    const ParseError& error = outcome.error();
    const bool line = error.form() == ParseError::Form::error_line;
    return (line ? "error: " : "failure text: ") + error.message();
  }
  if (outcome->help_shown) return "help shown";
  return "options: " + describe(outcome->options);
}

// Whole file as bytes; empty when it cannot be read.
std::string read_file(const std::filesystem::path& path) {
  // Binary mode keeps line ends as they are stored, so that the comparison with the help text is
  // byte for byte.
  std::ifstream in(path, std::ios::binary);
  std::string out;
  char chunk[4096];
  // The last, partial chunk sets the stream's fail state but still has a count. A file of 5000
  // bytes gives 4096, then 904 through the second condition, then 0, which ends the loop.
  while (in.read(chunk, sizeof chunk) || in.gcount() > 0) {
    out.append(chunk, static_cast<std::size_t>(in.gcount()));
  }
  return out;
}

class CommandLineTest : public ::testing::Test {
 protected:
  // Clearing first shields a test from variables set in the surrounding shell; clearing afterwards
  // keeps its own settings from reaching later tests.
  void SetUp() override { clear(); }
  void TearDown() override { clear(); }
  static void clear() {
    for (const char* name : cleared_variables) platform::env_unset(name);
  }
  // A failed assertion returns from this helper only. The calling test goes on, but is marked as
  // failed.
  static void set(const char* name, const char* value) {
    ASSERT_TRUE(platform::env_set(name, value));
  }
};

// `expect` changes a default-constructed options object, so a case names only the fields that its
// arguments should alter; the others must keep their defaults.
struct OptionsCase {
  std::vector<std::string> args;
  std::function<void(HarnessOptions&)> expect;  // applied to the defaults
};

// Failures are recorded without leaving the loop, so one run reports each wrong case together with
// its arguments.
void check_options(const std::vector<OptionsCase>& cases) {
  for (const auto& c : cases) {
    std::vector<std::string> args{program_name};
    args.insert(args.end(), c.args.begin(), c.args.end());
    // Built anew for each case, so that changes made by one `expect` do not carry over to the
    // next.
    HarnessOptions expected;
    c.expect(expected);
    EXPECT_EQ(outcome_text(parse_harness_options(args)), "options: " + describe(expected))
        << "arguments: " << ::testing::PrintToString(c.args);
  }
}

// `message` is written without the "error: " prefix, which the checker adds.
struct ErrorCase {
  std::vector<std::string> args;
  std::string message;
};

// The prefix also fixes the form: a malformed setting, which comes back as a failure text, would
// not pass here even with the same message.
void check_errors(const std::vector<ErrorCase>& cases) {
  for (const auto& c : cases) {
    std::vector<std::string> args{program_name};
    args.insert(args.end(), c.args.begin(), c.args.end());
    EXPECT_EQ(outcome_text(parse_harness_options(args)), "error: " + c.message)
        << "arguments: " << ::testing::PrintToString(c.args);
  }
}

TEST_F(CommandLineTest, MatchesArgumentsIntoOptions) {
  using F = ReportFormat;
  // An explicit --format wins over -q in either order, so pretty with -q leaves the defaults.
  // --nocapture and --no-capture are separate options, so giving both is no repetition. Thread
  // counts may have a plus sign and reach up to 18446744073709551615, the largest 64-bit value.
  check_options({
      {{}, [](HarnessOptions&) {}},
      {{"--test"}, [](HarnessOptions&) {}},
      {{"--bench"},
       [](HarnessOptions& o) {
         // --bench alone switches the checks off. Together with --test, in the next case,
         // `run_checks` keeps its default and both kinds run.
         o.run_benchmarks = true;
         o.run_checks = false;
       }},
      {{"--bench", "--test"}, [](HarnessOptions& o) { o.run_benchmarks = true; }},
      {{"-", "", "a"},
       [](HarnessOptions& o) {
         // A lone dash and an empty argument count as filters, not as options.
         o.filters = {"-", "", "a"};
       }},
      {{"a", "--", "--list", "b", "--"},
       [](HarnessOptions& o) {
         // The first "--" ends the options and is dropped. What follows is a filter even if it
         // looks like an option, and so is a second "--".
         o.filters = {"a", "--list", "b", "--"};
       }},
      {{"x", "--exact", "y"},
       [](HarnessOptions& o) {
         // Options may stand between filters; the filters keep their order.
         o.filters = {"x", "y"};
         o.exact = true;
       }},
      {{"--skip", "a", "--skip=b", "--skip", "--", "c"},
       [](HarnessOptions& o) {
         // --skip may be repeated and collects its values in order. The "--" here is consumed as a
         // value, so it does not act as the end of the options.
         o.skip = {"a", "b", "--"};
         o.filters = {"c"};
       }},
      {{"--skip="}, [](HarnessOptions& o) { o.skip = {""}; }},
      // A value is taken from the next argument whatever it looks like.
      {{"--logfile", "--list"}, [](HarnessOptions& o) { o.logfile = "--list"; }},
      {{"--logfile=a=b"}, [](HarnessOptions& o) { o.logfile = "a=b"; }},
      {{"--q"}, [](HarnessOptions& o) { o.format = F::terse; }},
      {{"-q"}, [](HarnessOptions& o) { o.format = F::terse; }},
      {{"--format", "terse", "-q"}, [](HarnessOptions& o) { o.format = F::terse; }},
      {{"-q", "--format", "terse"}, [](HarnessOptions& o) { o.format = F::terse; }},
      {{"--format", "pretty", "-q"}, [](HarnessOptions&) {}},
      {{"--format=terse"}, [](HarnessOptions& o) { o.format = F::terse; }},
      {{"--color", "always"}, [](HarnessOptions& o) { o.color = ColorChoice::always; }},
      {{"--color=never"}, [](HarnessOptions& o) { o.color = ColorChoice::never; }},
      {{"--color=auto"}, [](HarnessOptions&) {}},
      {{"--test-threads", "+4"}, [](HarnessOptions& o) { o.test_threads = 4; }},
      {{"--test-threads=18446744073709551615"},
       [](HarnessOptions& o) { o.test_threads = 18446744073709551615ULL; }},
      {{"--include-ignored"}, [](HarnessOptions& o) { o.ignored_mode = IgnoredMode::include; }},
      {{"--ignored"}, [](HarnessOptions& o) { o.ignored_mode = IgnoredMode::only; }},
      {{"--nocapture", "--no-capture"}, [](HarnessOptions& o) { o.no_capture = true; }},
      {{"--nocapture"}, [](HarnessOptions& o) { o.no_capture = true; }},
      {{"--list", "--show-output"},
       [](HarnessOptions& o) {
         o.list = true;
         o.show_output = true;
       }},
  });
}

TEST_F(CommandLineTest, MatchesShortGroupsLetterByLetter) {
  set("CHECK_BOOTSTRAP", "");
  // In "-qZunstable-options" the q is matched first, then Z takes the rest of the argument as its
  // value. With "-qZ" nothing is left in the group, so the value comes from the next argument. -Z
  // by itself changes no field, which is why its cases expect the defaults.
  check_options({
      {{"-Zunstable-options"}, [](HarnessOptions&) {}},
      {{"-Z", "unstable-options", "--format=json"},
       [](HarnessOptions& o) { o.format = ReportFormat::json; }},
      {{"--Z=unstable-options", "--format", "junit"},
       [](HarnessOptions& o) { o.format = ReportFormat::junit; }},
      {{"--Z", "unstable-options"}, [](HarnessOptions&) {}},
      // A letter that takes a value ends the group and takes the next one.
      {{"-qZ", "unstable-options"}, [](HarnessOptions& o) { o.format = ReportFormat::terse; }},
      {{"-qZunstable-options"}, [](HarnessOptions& o) { o.format = ReportFormat::terse; }},
  });
}

TEST_F(CommandLineTest, RejectsMalformedCommandLines) {
  // Help does not hide a bad option, because it is acted on only after all arguments have matched.
  // A short group is read by character, not by byte: the two bytes C3 A9 are reported as one
  // unknown letter. Repetition counts per option, so -h and --help are two uses of the same one.
  // Of two repeated options, the one earlier in the table is named, not the one repeated first.
  check_errors({
      {{"--help", "--bogus"}, "Unrecognized option: 'bogus'"},
      {{"--lis"}, "Unrecognized option: 'lis'"},
      {{"--LIST"}, "Unrecognized option: 'LIST'"},
      {{"--bogus=1"}, "Unrecognized option: 'bogus'"},
      {{"--x"}, "Unrecognized option: 'x'"},
      {{"---"}, "Unrecognized option: '-'"},
      {{"--="}, "Unrecognized option: ''"},
      {{"-qx"}, "Unrecognized option: 'x'"},
      {{"-q-"}, "Unrecognized option: '-'"},
      {{"-\xC3\xA9"}, "Unrecognized option: '\xC3\xA9'"},
      // The first fault met decides, left to right.
      {{"--bogus", "--color"}, "Unrecognized option: 'bogus'"},
      {{"--list=x", "--bogus"}, "Option 'list' does not take an argument"},
      {{"--color"}, "Argument to option 'color' missing"},
      {{"--list", "--skip"}, "Argument to option 'skip' missing"},
      {{"-Z"}, "Argument to option 'Z' missing"},
      {{"-qZ"}, "Argument to option 'Z' missing"},
      {{"--Z"}, "Argument to option 'Z' missing"},
      {{"--list=yes"}, "Option 'list' does not take an argument"},
      {{"--list="}, "Option 'list' does not take an argument"},
      {{"--q=1"}, "Option 'q' does not take an argument"},
      {{"--nocapture="}, "Option 'nocapture' does not take an argument"},
      // Repetition: after all arguments matched, named by table order.
      {{"-h", "--help"}, "Option 'help' given more than once"},
      {{"--h", "-h"}, "Option 'help' given more than once"},
      {{"-q", "--quiet"}, "Option 'quiet' given more than once"},
      {{"-qq"}, "Option 'quiet' given more than once"},
      {{"-Zunstable-options", "-Z", "x"}, "Option 'Z' given more than once"},
      {{"--nocapture", "--nocapture"}, "Option 'nocapture' given more than once"},
      {{"--color=never", "--list", "--list", "--color=never"},
       "Option 'list' given more than once"},
      {{"--format=json", "--ignored", "--format=json", "--ignored"},
       "Option 'ignored' given more than once"},
      {{"--list", "--list", "--bogus"}, "Unrecognized option: 'bogus'"},
      {{"--list", "--list", "--color"}, "Argument to option 'color' missing"},
  });
}

TEST_F(CommandLineTest, ValidatesValuesInFixedOrder) {
  // The later cases pair two bad values to fix the order of the checks: the ignored conflict and
  // the thread count come before the color, and the color before the format. Values are
  // case-sensitive. A minus sign is reported as an invalid digit because the target is unsigned,
  // as is a plus sign with nothing behind it. 18446744073709551616 is 2 to the 64th, one more than
  // fits.
  check_errors({
      {{"--color="}, "argument for --color must be auto, always, or never (was )"},
      {{"--color=Always"}, "argument for --color must be auto, always, or never (was Always)"},
      {{"--format", "--list"},
       "argument for --format must be pretty, terse, json or junit (was --list)"},
      {{"--format=Pretty"},
       "argument for --format must be pretty, terse, json or junit (was Pretty)"},
      {{"--test-threads", "0"}, "argument for --test-threads must not be 0"},
      {{"--test-threads", "+0"}, "argument for --test-threads must not be 0"},
      {{"--test-threads", "-1"},
       "argument for --test-threads must be a number > 0 (error: invalid digit found in string)"},
      {{"--test-threads="},
       "argument for --test-threads must be a number > 0 (error: cannot parse integer from empty "
       "string)"},
      {{"--test-threads= 4"},
       "argument for --test-threads must be a number > 0 (error: invalid digit found in string)"},
      {{"--test-threads=+"},
       "argument for --test-threads must be a number > 0 (error: invalid digit found in string)"},
      {{"--test-threads=18446744073709551616"},
       "argument for --test-threads must be a number > 0 (error: number too large to fit in "
       "target type)"},
      {{"--include-ignored", "--ignored"},
       "the options --include-ignored and --ignored are mutually exclusive"},
      {{"--ignored", "--include-ignored", "--color=bad"},
       "the options --include-ignored and --ignored are mutually exclusive"},
      {{"--color=bad", "--test-threads=0"}, "argument for --test-threads must not be 0"},
      {{"--format=bad", "--color=bad"},
       "argument for --color must be auto, always, or never (was bad)"},
      {{"--format=json", "--color=bad"},
       "argument for --color must be auto, always, or never (was bad)"},
  });
}

TEST_F(CommandLineTest, NonTextArgumentIsAnErrorNotACrash) {
  // An invalid byte is replaced by the three bytes EF BF BD, the UTF-8 form of U+FFFD. The cut-off
  // lead byte C3 therefore gives one replacement and the three surrogate bytes give three. The
  // check covers the whole command line before help is considered, as the case with -h shows.
  check_errors({
      {{"\xFF"}, "Argument 1 is not valid Unicode text: '\xEF\xBF\xBD'"},
      {{"--list", "--color=a\xC3"},
       "Argument 2 is not valid Unicode text: '--color=a\xEF\xBF\xBD'"},
      // An unpaired surrogate, as a Windows argument carries it.
      {{"-h", "\xED\xA0\x80"},
       "Argument 2 is not valid Unicode text: '\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD'"},
  });
}

TEST_F(CommandLineTest, DevelopmentOptionsNeedTheGate) {
  // Begins with a space because it is appended to the quoted option name; -Z has its own, shorter
  // wording below.
  const std::string tail =
      " is only accepted on a development-channel build with -Z unstable-options";
  const std::string refused_z = "the option `Z` is only accepted on a development-channel build";
  // The fixture has unset CHECK_BOOTSTRAP, so even the correct value of -Z is refused. The gate
  // comes before the value: "abc" as a seed is reported as not allowed, not as no number. The
  // format is the exception in order: its gate is reached only after the thread count was checked,
  // as the last case shows.
  check_errors({
      {{"-Z", "unstable-options"}, refused_z},
      {{"-Z", "nonsense"}, refused_z},
      {{"--force-run-in-process"}, "the \"force-run-in-process\" flag" + tail},
      {{"--exclude-should-panic"}, "the \"exclude-should-panic\" flag" + tail},
      {{"--fail-fast"}, "the \"fail-fast\" flag" + tail},
      {{"--report-time"}, "the \"report-time\" flag" + tail},
      {{"--ensure-time"}, "the \"ensure-time\" flag" + tail},
      {{"--shuffle"}, "the \"shuffle\" flag" + tail},
      {{"--shuffle-seed", "abc"}, "the \"shuffle-seed\" option" + tail},
      {{"--format", "json"}, "the \"json\" format" + tail},
      {{"--format=junit"}, "the \"junit\" format" + tail},
      // Flags are checked in their own order, not the command line's.
      {{"--ensure-time", "--fail-fast", "--force-run-in-process"},
       "the \"force-run-in-process\" flag" + tail},
      {{"--shuffle-seed=1", "--shuffle", "--report-time"}, "the \"report-time\" flag" + tail},
      {{"--format=json", "--test-threads=0"}, "argument for --test-threads must not be 0"},
  });
}

TEST_F(CommandLineTest, GateOpensWhileBootstrapIsPresentWhateverItsValue) {
  // Presence alone counts, so "0" opens the gate just as the empty value does. `set` overwrites
  // the previous value, so no clearing is needed between the rounds.
  for (const char* value : {"", "0", "1"}) {
    SCOPED_TRACE(std::string("CHECK_BOOTSTRAP=") + value);
    set("CHECK_BOOTSTRAP", value);
    check_options({
        {{"-Z", "unstable-options", "--fail-fast", "--exclude-should-panic",
          "--force-run-in-process", "--shuffle", "--shuffle-seed=+42"},
         [](HarnessOptions& o) {
           // --force-run-in-process is accepted here too, but it alters none of the compared
           // fields and so has no line of its own.
           o.fail_fast = true;
           o.exclude_should_panic = true;
           o.shuffle = true;
           o.shuffle_seed = 42;
         }},
        {{"-Zunstable-options", "--report-time"},
         [](HarnessOptions& o) { o.time_limits = TimeLimits{}; }},
        {{"-Zunstable-options", "--ensure-time", "--report-time"},
         [](HarnessOptions& o) {
           // Either time flag creates the limits with their defaults; only --ensure-time turns
           // enforcement on, and --report-time beside it does not turn it off again.
           o.time_limits = TimeLimits{};
           o.time_limits->enforce = true;
         }},
    });
    // With the gate open, the value of -Z itself is checked and must match in full: "unstable" is
    // refused. The seed, unlike the thread count, has no rule against 0, and its message asks just
    // for a number.
    check_errors({
        {{"-Z", "unstable"}, "Unrecognized option to `Z`"},
        {{"-Z", ""}, "Unrecognized option to `Z`"},
        {{"-Zunstable-options", "--shuffle-seed", "-1"},
         "argument for --shuffle-seed must be a number (error: invalid digit found in string)"},
        {{"-Zunstable-options", "--shuffle-seed="},
         "argument for --shuffle-seed must be a number (error: cannot parse integer from empty "
         "string)"},
        {{"-Zunstable-options", "--shuffle-seed=18446744073709551616"},
         "argument for --shuffle-seed must be a number (error: number too large to fit in target "
         "type)"},
        {{"-Zunstable-options", "--format=JSON"},
         "argument for --format must be pretty, terse, json or junit (was JSON)"},
    });
  }
}

TEST_F(CommandLineTest, NoCaptureVariable) {
  struct Case {
    const char* value;  // nullptr: unset
    bool no_capture;
  };
  // Capture stays on when the variable is unset, is exactly "0" or is not text. Other values
  // switch it off, including the empty one, "00" and "false", since the text is compared and not
  // read as a number or a truth value.
  for (const Case& c : {Case{nullptr, false}, Case{"0", false}, Case{"", true}, Case{"false", true},
                        Case{"00", true}, Case{" 0", true}, Case{not_text, false}}) {
    SCOPED_TRACE(c.value ? c.value : "(unset)");
    if (c.value) set("CHECK_NOCAPTURE", c.value);
    // The second case gives the flag as well: it turns capture off even where the variable says
    // "0".
    check_options({{{}, [&](HarnessOptions& o) { o.no_capture = c.no_capture; }},
                   {{"--no-capture"}, [](HarnessOptions& o) { o.no_capture = true; }}});
    // SetUp runs once per test, not per case, so the loop removes its own variable.
    clear();
  }
}

TEST_F(CommandLineTest, ShuffleVariablesCountOnlyBehindTheGate) {
  set("CHECK_SHUFFLE", "1");
  set("CHECK_SHUFFLE_SEED", "not a number");
  // Without -Z neither is read, not even the malformed seed.
  check_options({{{}, [](HarnessOptions&) {}}});
  set("CHECK_BOOTSTRAP", "");
  // The seed on the command line replaces the variable, whose malformed value then raises no
  // error. CHECK_SHUFFLE still applies and turns shuffling on.
  check_options({{{"-Zunstable-options", "--shuffle-seed=7"}, [](HarnessOptions& o) {
                    o.shuffle = true;
                    o.shuffle_seed = 7;
                  }}});
  set("CHECK_SHUFFLE", "0");
  set("CHECK_SHUFFLE_SEED", "+18446744073709551615");
  // "0" leaves shuffling off, yet the seed is stored all the same: the two settings are
  // independent. The seed may carry a plus sign and takes the largest 64-bit value.
  check_options({{{"-Zunstable-options"},
                  [](HarnessOptions& o) { o.shuffle_seed = 18446744073709551615ULL; }}});
  set("CHECK_SHUFFLE", "");
  // An empty CHECK_SHUFFLE counts as on; only the seed is kept from the step before.
  check_options({{{"-Zunstable-options"}, [](HarnessOptions& o) {
                    o.shuffle = true;
                    o.shuffle_seed = 18446744073709551615ULL;
                  }}});
  set("CHECK_SHUFFLE", not_text);
  set("CHECK_SHUFFLE_SEED", not_text);
  // Both values count as unset when they are not text, so the seed gives no failure here although
  // a malformed text would.
  check_options({{{"-Zunstable-options"}, [](HarnessOptions&) {}}});
}

TEST_F(CommandLineTest, ThresholdVariablesReplaceTheDefaults) {
  set("CHECK_BOOTSTRAP", "0");
  set("CHECK_TIME_UNIT", "+1,2");
  set("CHECK_TIME_INTEGRATION", "300,300");
  set("CHECK_TIME_DOC", "0,18446744073709551615");
  // Each variable holds "warn,critical" in milliseconds, so "+1,2" becomes 1 ms and 2 ms. For doc,
  // a warn time of 0 is valid, and its critical time is cut to 24 * 365 * 100 = 876,000 hours.
  HarnessOptions expected;
  expected.time_limits = TimeLimits{};
  expected.time_limits->unit = {std::chrono::milliseconds(1), std::chrono::milliseconds(2)};
  // Equal times are accepted; only a warn time above the critical one is refused.
  expected.time_limits->integration = {std::chrono::milliseconds(300),
                                       std::chrono::milliseconds(300)};
  // Beyond what a duration holds: capped at a century, not wrapped round.
  expected.time_limits->doc = {std::chrono::nanoseconds(0), std::chrono::hours(24 * 365 * 100)};
  EXPECT_EQ(outcome_text(parse_harness_options(command({"-Zunstable-options", "--report-time"}))),
            "options: " + describe(expected));

  // A value that is not text counts as unset, not as malformed.
  set("CHECK_TIME_UNIT", not_text);
  // The other two are removed so that the defaults are expected for all three kinds, leaving the
  // non-text value as the only thing under test.
  platform::env_unset("CHECK_TIME_INTEGRATION");
  platform::env_unset("CHECK_TIME_DOC");
  expected.time_limits = TimeLimits{};
  EXPECT_EQ(outcome_text(parse_harness_options(command({"-Zunstable-options", "--report-time"}))),
            "options: " + describe(expected));

  // Not read at all unless a time flag asks for them.
  set("CHECK_TIME_UNIT", "garbage");
  // The gate is open here, so the garbage value would raise a failure if the thresholds were read.
  EXPECT_EQ(outcome_text(parse_harness_options(command({"-Zunstable-options"}))),
            "options: " + describe(HarnessOptions{}));
  // The bootstrap variable alone opens nothing.
  check_errors({{{"--report-time"},
                 "the \"report-time\" flag is only accepted on a development-channel build with "
                 "-Z unstable-options"}});
}

// A malformed setting comes back as a failure text raised where the parser
// detected it; the caller ends the process.
TEST_F(CommandLineTest, MalformedSettingsComeBackAsFailureTexts) {
  // `site` names the check that detects the fault: one position per check.
  struct Case {
    std::vector<std::pair<const char*, const char*>> variables;
    std::vector<std::string> args;
    std::string message;
    std::string site;
  };
  const std::vector<std::string> report_time{"-Zunstable-options", "--report-time"};
  const std::vector<Case> cases = {
      {{{"CHECK_TIME_INTEGRATION", "600,300"}},
       report_time,
       "Test execution warn time should be less or equal to the critical time",
       "order"},
      {{{"CHECK_TIME_INTEGRATION", "500, 900"}},
       {"-Zunstable-options", "--ensure-time"},
       "Duration value in variable CHECK_TIME_INTEGRATION is expected to be a number, but got  900",
       "number"},
      {{{"CHECK_TIME_UNIT", "1,2,3"}},
       report_time,
       "Duration value in variable CHECK_TIME_UNIT is expected to be a number, but got 2,3",
       "number"},
      {{{"CHECK_TIME_DOC", "x,y"}},
       report_time,
       "Duration value in variable CHECK_TIME_DOC is expected to be a number, but got x",
       "number"},
      {{{"CHECK_TIME_DOC", ","}},
       report_time,
       "Duration value in variable CHECK_TIME_DOC is expected to be a number, but got ",
       "number"},
      {{{"CHECK_TIME_UNIT", "500"}},
       report_time,
       "Duration variable CHECK_TIME_UNIT expected to have 2 numbers separated by comma, but got "
       "500",
       "comma"},
      {{{"CHECK_TIME_UNIT", ""}},
       report_time,
       "Duration variable CHECK_TIME_UNIT expected to have 2 numbers separated by comma, but got ",
       "comma"},
      // Read unit, integration, doc: the first bad one wins, and before any
      // later value of the command line is looked at.
      {{{"CHECK_TIME_DOC", "1"}, {"CHECK_TIME_INTEGRATION", "2"}},
       {"-Zunstable-options", "--report-time", "--color=bad", "--shuffle-seed=x"},
       "Duration variable CHECK_TIME_INTEGRATION expected to have 2 numbers separated by comma, "
       "but got 2",
       "comma"},
      {{{"CHECK_SHUFFLE_SEED", "-1"}},
       {"-Zunstable-options"},
       "CHECK_SHUFFLE_SEED is `-1`, should be a number.",
       "seed"},
      {{{"CHECK_SHUFFLE_SEED", ""}},
       {"-Zunstable-options", "--ignored", "--include-ignored"},
       "CHECK_SHUFFLE_SEED is ``, should be a number.",
       "seed"},
      {{{"CHECK_SHUFFLE_SEED", "18446744073709551616"}},
       {"-Zunstable-options"},
       "CHECK_SHUFFLE_SEED is `18446744073709551616`, should be a number.",
       "seed"},
      {{{"CHECK_SHUFFLE_SEED", " 1"}, {"CHECK_TIME_UNIT", "1,2"}},
       report_time,
       "CHECK_SHUFFLE_SEED is ` 1`, should be a number.",
       "seed"},
  };
  const std::string source = std::string("harness") + platform::path_separator + "cli" +
                             platform::path_separator + "command_line.cpp";
  std::map<std::string, std::size_t> line_of_site;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    clear();
    set("CHECK_BOOTSTRAP", "");
    for (const auto& [name, value] : c.variables) set(name, value);
    const ParseOutcome outcome = parse_harness_options(command(c.args));
    ASSERT_FALSE(outcome.ok()) << outcome_text(outcome);
    const ParseError& error = outcome.error();
    EXPECT_EQ(error.form(), ParseError::Form::failure_text);
    EXPECT_EQ(error.message(), c.message);
    EXPECT_EQ(error.exit_status(), 101);
    const SourcePosition where = SourcePosition::from(error.where());
    EXPECT_EQ(where.file, source);
    EXPECT_GT(where.column, 0u);
    const auto known = line_of_site.emplace(c.site, where.line).first;
    EXPECT_EQ(known->second, where.line) << "one check, one position: " << c.site;
  }
  // Each check names its own line.
  std::set<std::size_t> lines;
  for (const auto& [site, line] : line_of_site) lines.insert(line);
  EXPECT_EQ(lines.size(), line_of_site.size());
}

// The help goes to the given output; an output that fails is an error line,
// not an end of the process.
TEST_F(CommandLineTest, HelpThatCannotBeWrittenIsAnError) {
  static std::string written;
  written.clear();
  const HelpOutput collect = [](std::string_view bytes) {
    written += bytes;
    return platform::Status::success();
  };
  const ParseOutcome shown = parse_harness_options(command({"-h", "--color=bad"}), collect);
  EXPECT_EQ(outcome_text(shown), "help shown");
  EXPECT_EQ(written, help_text(program_name));

  const HelpOutput full = [](std::string_view) -> platform::Status {
    return platform::make_error(platform::ErrorKind::storage_full, "no room left");
  };
  const std::string reason =
      platform::make_error(platform::ErrorKind::storage_full, "no room left").describe();
  const ParseOutcome failed = parse_harness_options(command({"--help"}), full);
  ASSERT_FALSE(failed.ok()) << outcome_text(failed);
  EXPECT_EQ(failed.error().form(), ParseError::Form::error_line);
  EXPECT_EQ(failed.error().message(), "failed to write the help to standard output: " + reason);
  EXPECT_EQ(failed.error().exit_status(), 101);
  // Without -h the output is never used.
  EXPECT_EQ(outcome_text(parse_harness_options(command({"--list"}), full)).rfind("options: ", 0),
            0u);
}

// A fresh process that parses its arguments and acts on the outcome as the
// harness entry does; it runs on both platforms, under Wine too.
struct ProbeRun {
  std::uint32_t code = 0;
  std::string out;
  std::string err;
};

// Starts the probe, collects both outputs and its exit code. A failed step is recorded in the
// running test, and the caller still gets a result, empty if the probe could not be started.
ProbeRun run_probe(std::vector<std::string> args,
                   std::vector<std::pair<std::string, std::string>> environment) {
  platform::ProcessSpec spec;
  spec.program = std::string(INTAKE_TEST_BIN_DIR) + platform::path_separator + "fixtures" +
                 platform::path_separator + "command_line_probe" +
                 std::string(platform::executable_suffix);
  spec.arguments = std::move(args);
  spec.environment = std::move(environment);
  ProbeRun run;
  auto child = platform::spawn_piped(spec);
  EXPECT_TRUE(child.ok()) << (child.ok() ? "" : child.error().describe());
  // Without a child there are no pipes to read, so the rest must be skipped.
  if (!child.ok()) return run;
  child->stdin_pipe.close();
  // Both outputs are far smaller than a pipe's buffer: reading one after the
  // other cannot stall the child.
  EXPECT_TRUE(child->stdout_pipe.read_to_end(run.out).ok());
  EXPECT_TRUE(child->stderr_pipe.read_to_end(run.err).ok());
  // Waits only after both outputs have ended, so the child cannot be held up by a full pipe.
  auto code = child->wait();
  EXPECT_TRUE(code.ok());
  if (code.ok()) run.code = *code;
  return run;
}

// Values are looked at only when no help is asked for; so are settings.
TEST_F(CommandLineTest, HelpIsShownBeforeAnyValueIsChecked) {
  const auto expected =
      read_file(std::filesystem::path(INTAKE_TEST_SOURCE_DIR) / "tests" / "data" / "help.txt");
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"-h"},
           {"--help"},
           {"--h"},
           {"-qh"},
           {"--color=bad", "-h", "--format=json"},
           {"--test-threads=0", "--ignored", "--include-ignored", "-h"},
           {"-h", "-Z", "nonsense", "--shuffle-seed=x", "--report-time"}}) {
    // Both variables are malformed on purpose; the empty error output and the code 0 show that
    // they did not get in the way of the help.
    const auto run = run_probe(args, {{"CHECK_TIME_UNIT", "bad"}, {"CHECK_SHUFFLE_SEED", "bad"}});
    EXPECT_EQ(run.code, 0u) << ::testing::PrintToString(args);
    EXPECT_EQ(run.out, expected) << ::testing::PrintToString(args);
    EXPECT_EQ(run.err, "") << ::testing::PrintToString(args);
  }
}

TEST_F(CommandLineTest, FreshProcessReportsErrorsOnStandardErrorOnly) {
  // The help comes first on the command line, yet nothing of it may appear on standard output,
  // because the unknown option is found while the arguments are still being matched.
  const auto run = run_probe({"--help", "--bogus"}, {});
  EXPECT_EQ(run.code, 101u);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "error: Unrecognized option: 'bogus'\n");
  // The counterpart: a valid command line reaches the probe's success output.
  EXPECT_EQ(run_probe({"--list"}, {}).out, "parsed\n");
}

TEST_F(CommandLineTest, FreshProcessEndsOnMalformedSettings) {
  struct Case {
    std::vector<std::pair<std::string, std::string>> environment;
    std::string message;
  };
  // The line breaks at both ends of a message make the substring match cover a whole row, so extra
  // words before or behind it would fail the test.
  const Case cases[] = {
      {{{"CHECK_BOOTSTRAP", "0"}, {"CHECK_TIME_INTEGRATION", "600,300"}},
       "\nTest execution warn time should be less or equal to the critical time\n"},
      {{{"CHECK_BOOTSTRAP", "0"}, {"CHECK_TIME_UNIT", "500, 900"}},
       "\nDuration value in variable CHECK_TIME_UNIT is expected to be a number, but got  900\n"},
      {{{"CHECK_BOOTSTRAP", "0"}, {"CHECK_SHUFFLE_SEED", "-1"}},
       "\nCHECK_SHUFFLE_SEED is `-1`, should be a number.\n"},
  };
  for (const Case& c : cases) {
    // --list is valid, but the malformed setting ends the run first, so standard output must stay
    // empty.
    const auto run =
        run_probe({"-Z", "unstable-options", "--report-time", "--list"}, c.environment);
    EXPECT_EQ(run.code, 101u) << c.message;
    EXPECT_EQ(run.out, "") << c.message;
    // Matched in parts because the header also contains a thread id, which differs from run to
    // run.
    EXPECT_THAT(run.err, HasSubstr("thread 'main' ("));
    EXPECT_THAT(run.err, HasSubstr(c.message));
  }
}

TEST(HelpTextTest, MatchesTheCheckedInText) {
  const auto path = std::filesystem::path(INTAKE_TEST_SOURCE_DIR) / "tests" / "data" / "help.txt";
  const auto expected = read_file(path);
  // `read_file` returns an empty string for a file it cannot open, so a missing file is reported
  // as such and not as a wrong help text.
  ASSERT_FALSE(expected.empty()) << "cannot read " << path.string();
  // The match is exact, so a change to an option's description needs the same change in help.txt,
  // which the probe test above also compares with.
  EXPECT_EQ(help_text(program_name), expected);
}

TEST(HelpTextTest, LaysOutEntriesAtTheDescriptionColumn) {
  // Descriptions start at column 24. "--ignored" ends at 8 + 9 = 17 and is padded by 7 blanks.
  // "--include-ignored" with its trailing blank reaches 8 + 17 + 1 = 26, so its description moves
  // to the next row.
  const std::string help = help_text("x");
  EXPECT_TRUE(
      help.starts_with("Usage: x [OPTIONS] [FILTERS...]\n\nOptions:\n"
                       "        --include-ignored \n"
                       "                        Run ignored and not ignored tests\n"
                       "        --ignored       Run only ignored tests\n"));
  EXPECT_THAT(help, HasSubstr("\n        --color auto|always|never\n"
                              "                        Configure coloring of output:\n"
                              "                        auto = colorize if stdout is a tty and "
                              "tests are run\n"
                              "                        on serially (default);\n"
                              "                        always = always colorize output;\n"
                              "                        never = never colorize output;\n"));
  // The alias spelling is accepted on the command line but kept out of the help.
  EXPECT_THAT(help, Not(HasSubstr("nocapture")));
  EXPECT_TRUE(help.ends_with("\n                         these tests.\n"));
  // An empty program name leaves its two surrounding blanks in place.
  EXPECT_TRUE(help_text("").starts_with("Usage:  [OPTIONS]"));
}

// Every description row stays within 24 + 54 columns unless it is one word.
TEST(HelpTextTest, RowsStayWithinTheWidth) {
  std::istringstream lines(help_text("p"));
  std::string line;
  bool in_options = false;
  while (std::getline(lines, line)) {
    if (line == "Options:") in_options = true;
    // The blank row after the usage line comes before "Options:" and is passed over; the first one
    // after the heading ends the table.
    if (line.empty() && in_options) break;
    // Rows of up to 78 characters need no further look.
    if (!in_options || line.size() <= 24 + 54) continue;
    // A longer row is allowed only if no blank follows from column 24 on, which means that its
    // text is a single word that could not be broken.
    EXPECT_EQ(line.find(' ', 24), std::string::npos) << line;
  }
  // Without this, a renamed heading would let the test pass with no row looked at.
  EXPECT_TRUE(in_options);
}

TEST(OptionTableTest, LookupsFollowTheTable) {
  // Compares addresses: a lookup must return the table's own entry, not a copy with equal content.
  EXPECT_EQ(find_short_option('h'), &option_spec(OptionId::help));
  EXPECT_EQ(find_short_option('Z'), &option_spec(OptionId::unstable));
  // Letters are case-sensitive, and an unknown one gives a null pointer, so callers must test the
  // result before they use it.
  EXPECT_EQ(find_short_option('z'), nullptr);
  // The alias has an entry of its own; this is what lets it be given together with --no-capture.
  EXPECT_EQ(find_long_option("nocapture"), &option_spec(OptionId::nocapture_alias));
  // The empty name matches no entry, not even one that might lack a long name; the "--=" case
  // above relies on it.
  EXPECT_EQ(find_long_option(""), nullptr);
  EXPECT_EQ(option_spec(OptionId::unstable).display_name(), "Z");
}

}  // namespace
}  // namespace harness
