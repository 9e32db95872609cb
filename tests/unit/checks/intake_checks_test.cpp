/*
 * Calls the three intake checks directly and pins both the message each one fails with and what
 * each one hands to the tool it starts. The environment carries the control: the fixture points
 * CHECK_TOOL_EXE_jov at a fake tool and sets its FAKE_JOV_ variables before the check runs, and
 * the fake acts on them in its own process. A check reports failure by throwing, which outcome()
 * turns into an optional message, so passing is an empty optional. The later tests replace the
 * tool, or take away the temporary directory, to reach the failures that come before a verdict.
 * Throughout, a check must leave no scratch home behind, whether it passed or threw.
 */
#include "checks/intake_checks.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "checks/target_lookup.h"
#include "harness/check_contract.h"
#include "platform/env.h"
#include "platform/fs.h"
#include "scratch_area.h"

namespace checks {
namespace {

namespace fs = std::filesystem;

using CheckFunction = void (*)();

// How the fake tool is told to behave: exit code and the two streams, in
// its escape notation (\n, \xHH).
struct Script {
  // Kept as text because it goes into an environment variable unchanged; the Windows row of the
  // table needs 3221225477, which a 32-bit signed int could not hold.
  std::string exit_code = "0";
  std::string out;
  std::string err;
};

struct Case {
  // Names the row in assertion messages, since all rows go through the same two assertions in one
  // loop.
  const char* what;
  CheckFunction check;
  Script script;
  // The failure message; nothing when the check must pass.
  std::optional<std::string> failure;
};

class IntakeChecksTest : public ::testing::Test {
 protected:
  // Clearing the variables here, rather than after a test, lets a test leave its settings behind:
  // the next one starts from the fake tool with no script. A new FAKE_JOV_ variable used by a test
  // belongs in this list, or its value carries over into the tests that follow.
  void SetUp() override {
    platform::env_set("CHECK_TOOL_EXE_jov", test_support::fake_jov_path());
    for (const char* name : {"FAKE_JOV_EXIT", "FAKE_JOV_STDOUT", "FAKE_JOV_STDERR",
                             "FAKE_JOV_RECORD", "FAKE_JOV_READ_STDIN", "FAKE_JOV_SLEEP_MS"}) {
      platform::env_unset(name);
    }
  }
  // Runs while area_ still exists, as GoogleTest destroys the fixture object only after TearDown.
  // This also covers the tests that have no such check of their own.
  void TearDown() override {
    EXPECT_TRUE(area_.temp_entries().empty()) << "a scratch home was left behind";
  }

  // Sets all three variables on each call, empty ones included, so that a table row cannot inherit
  // a stream or an exit code from the row before it.
  static void script(const Script& s) {
    platform::env_set("FAKE_JOV_EXIT", s.exit_code);
    platform::env_set("FAKE_JOV_STDOUT", s.out);
    platform::env_set("FAKE_JOV_STDERR", s.err);
  }

  // The failure message the check raised, or nothing when it passed.
  static std::optional<std::string> outcome(CheckFunction check) {
    // Only CheckFailure counts as a verdict. An exception of another type passes through to
    // GoogleTest and fails the test, instead of being taken for a message of the check.
    try {
      check();
      return std::nullopt;
    } catch (const harness::CheckFailure& failure) {
      return failure.message();
    }
  }

  // What the fake tool saw during one run of `check`.
  std::string record_of(CheckFunction check) {
    // The record lies in the root of the area, outside what temp_entries() lists, so it is not
    // mistaken for a home left behind.
    const std::string record = (area_.root() / "record.txt").string();
    platform::env_set("FAKE_JOV_RECORD", record);
    // One text serves the three checks: the first marker satisfies the two that expect acceptance,
    // the second the one that expects rejection. Only the exit code has to differ, non-zero for
    // the positional check.
    platform::env_set("FAKE_JOV_STDERR", "NEW-ALARM-SCHEDULED MSYS-mangled");
    platform::env_set("FAKE_JOV_EXIT", check == &positional_mangled_body_rejected ? "1" : "0");
    const std::optional<std::string> failure = outcome(check);
    EXPECT_EQ(failure, std::nullopt);
    platform::env_unset("FAKE_JOV_RECORD");
    // If the tool wrote no record, the result is empty, and the callers' searches then fail
    // because they find nothing.
    platform::Result<std::string> text = platform::read_file(record);
    return text.ok() ? *text : std::string();
  }

  // GoogleTest builds a new fixture object for each test, so each has its own area, ready before
  // SetUp runs.
  test_support::ScratchArea area_;
};

TEST_F(IntakeChecksTest, JudgesExitStatusFirstAndThenTheMarkerOnStandardError) {
  // The script columns hold escapes for the fake to decode, the failure column holds real bytes:
  // "a\\nb\\n" reaches the fake as six characters, and the message must show the four bytes a,
  // line feed, b, line feed. The rows also fix where the checks differ: only the standard input
  // check quotes standard output, and the positional check accepts exit codes 1 and 2 alike and
  // needs just one of its two markers.
  std::vector<Case> cases = {
      {"stdin: accepted", &stdin_body_accepted, {"0", "", "NEW-ALARM-SCHEDULED\\n"}, std::nullopt},
      {"stdin: marker inside a longer line of several",
       &stdin_body_accepted,
       {"0", "", "note\\nid=7 NEW-ALARM-SCHEDULED at +1h\\nbye"},
       std::nullopt},
      {"stdin: wrong exit, whole streams shown",
       &stdin_body_accepted,
       {"2", "out", "err"},
       "expected success; status=ExitStatus(ExitStatus(2)) stdout=out stderr=err"},
      {"stdin: wrong exit wins over a missing marker, streams over several lines",
       &stdin_body_accepted,
       {"1", "a\\nb\\n", "c\\r\\nd"},
       "expected success; status=ExitStatus(ExitStatus(1)) stdout=a\nb\n stderr=c\r\nd"},
      {"stdin: wrong exit with the marker present",
       &stdin_body_accepted,
       {"3", "", "NEW-ALARM-SCHEDULED"},
       "expected success; status=ExitStatus(ExitStatus(3)) stdout= stderr=NEW-ALARM-SCHEDULED"},
      {"stdin: marker on standard output only",
       &stdin_body_accepted,
       {"0", "NEW-ALARM-SCHEDULED", "done"},
       "expected scheduled status; stderr=done"},
      {"stdin: marker in other letter case",
       &stdin_body_accepted,
       {"0", "", "new-alarm-scheduled"},
       "expected scheduled status; stderr=new-alarm-scheduled"},
      {"stdin: invalid UTF-8 around the marker",
       &stdin_body_accepted,
       {"0", "", "\\xff\\xc3(NEW-ALARM-SCHEDULED\\xe2\\x82"},
       std::nullopt},
      // The message quotes the bytes as read (the reports show it as lossy
      // UTF-8): decoded here, the text of ill-formed bytes would be up to
      // three times their size.
      {"stdin: invalid UTF-8 quoted as read",
       &stdin_body_accepted,
       {"4", "\\xff", "\\xc3("},
       "expected success; status=ExitStatus(ExitStatus(4)) stdout=\xff stderr=\xc3("},
      {"file: accepted",
       &message_file_body_accepted,
       {"0", "", "NEW-ALARM-SCHEDULED"},
       std::nullopt},
      {"file: wrong exit shows no standard output",
       &message_file_body_accepted,
       {"1", "out", "err"},
       "expected success; status=ExitStatus(ExitStatus(1)) stderr=err"},
      {"file: marker on standard output only",
       &message_file_body_accepted,
       {"0", "NEW-ALARM-SCHEDULED", ""},
       "expected scheduled status; stderr="},
      {"file: marker in other letter case",
       &message_file_body_accepted,
       {"0", "", "New-Alarm-Scheduled"},
       "expected scheduled status; stderr=New-Alarm-Scheduled"},
      {"positional: rejected with both markers",
       &positional_mangled_body_rejected,
       {"1", "", "MSYS-mangled NEW-ALARM-INVALID"},
       std::nullopt},
      {"positional: the mangling marker alone",
       &positional_mangled_body_rejected,
       {"2", "", "error: body looks MSYS-mangled\\n"},
       std::nullopt},
      {"positional: the invalid marker alone",
       &positional_mangled_body_rejected,
       {"1", "", "NEW-ALARM-INVALID"},
       std::nullopt},
      {"positional: invalid UTF-8 around a marker",
       &positional_mangled_body_rejected,
       {"1", "", "\\xffNEW-ALARM-INVALID\\xff"},
       std::nullopt},
      {"positional: exit 0 even with a marker",
       &positional_mangled_body_rejected,
       {"0", "", "NEW-ALARM-INVALID"},
       "expected non-zero exit; stderr=NEW-ALARM-INVALID"},
      {"positional: no marker",
       &positional_mangled_body_rejected,
       {"1", "NEW-ALARM-INVALID", "rejected"},
       "expected rejection diagnostic; stderr=rejected"},
      {"positional: markers in other letter case",
       &positional_mangled_body_rejected,
       {"1", "", "msys-mangled new-alarm-invalid"},
       "expected rejection diagnostic; stderr=msys-mangled new-alarm-invalid"},
  };
#ifdef _WIN32
  // All 32 bits of a Windows exit code, shown unsigned.
  cases.push_back({"stdin: exit code with the top bit set",
                   &stdin_body_accepted,
                   {"3221225477", "", ""},
                   "expected success; status=ExitStatus(ExitStatus(3221225477)) stdout= stderr="});
#endif
  for (const Case& c : cases) {
    script(c.script);
    EXPECT_EQ(outcome(c.check), c.failure) << c.what;
    EXPECT_TRUE(area_.temp_entries().empty()) << c.what << ": the home was left behind";
  }
}

TEST_F(IntakeChecksTest, StandardInputCheckFeedsTheBodyThroughTheHome) {
  const std::string record = record_of(&stdin_body_accepted);
  // The env line right after +1h proves that no further argument was passed; a fourth one would
  // stand between them.
  EXPECT_NE(record.find("arg new-alarm\narg test-id\narg +1h\nenv HOME "), std::string::npos)
      << record;
  // The first word is the record's key and the rest is the body. The closing line feed ends the
  // entry, so extra bytes after the body would break the match.
  EXPECT_NE(record.find("\nstdin stdin reminder body\n"), std::string::npos) << record;
}

TEST_F(IntakeChecksTest, MessageFileCheckNamesTheFileInTheHome) {
  const std::string record = record_of(&message_file_body_accepted);
  EXPECT_NE(record.find("arg new-alarm\narg test-id\narg +1h\narg --message-file\narg "),
            std::string::npos)
      << record;
  // The file argument is the home's path joined with msg.txt.
  const std::size_t home_at = record.find("env HOME ");
  // Must stop the test here, because the positions computed below are meaningless without this
  // entry.
  ASSERT_NE(home_at, std::string::npos) << record;
  const std::size_t home_end = record.find('\n', home_at);
  // 9 is the length of "env HOME ". With the entry "env HOME /tmp/h" at 100 and its line feed at
  // 115, the value starts at 109 and is 115 - 100 - 9 = 6 characters long.
  const std::string home = record.substr(home_at + 9, home_end - home_at - 9);
  // The home was cut from the record still in its escaped notation, so the separator has to be
  // escaped too: a backslash is byte 5C.
  const std::string separator = platform::path_separator == '\\' ? "\\x5C" : "/";
  EXPECT_NE(record.find("arg --message-file\narg " + home + separator + "msg.txt\n"),
            std::string::npos)
      << record;
  // A key, a space and then the line end is how an empty value looks in the record.
  EXPECT_NE(record.find("\nstdin \n"), std::string::npos) << "standard input was not empty";
}

TEST_F(IntakeChecksTest, PositionalCheckPassesTheMangledBodyAsOneArgument) {
  const std::string record = record_of(&positional_mangled_body_rejected);
  // The record puts each argument on its own line and leaves spaces as they are, so a body split
  // at a space would show as a separate "arg 19" line. The env line that follows shows the body is
  // the last argument.
  EXPECT_NE(record.find("arg new-alarm\narg test-id\narg +1h\narg --\n"
                        "arg C:/Program Files/Git/gsd-plan-phase 19\nenv "),
            std::string::npos)
      << record;
  EXPECT_NE(record.find("\nstdin \n"), std::string::npos) << "standard input was not empty";
}

TEST_F(IntakeChecksTest, MissingToolFailsEveryCheckAtTheLookup) {
  const std::string missing = (area_.root() / "no-such-jov").string();
  platform::env_set("CHECK_TOOL_EXE_jov", missing);
  // Built from the same error type and wrapper the harness offers, so the test pins that the
  // lookup error arrives whole, not its wording.
  const std::string expected =
      harness::unexpected_error_message(TargetLookupError{missing}.describe());
  for (CheckFunction check :
       {&stdin_body_accepted, &message_file_body_accepted, &positional_mangled_body_rejected}) {
    EXPECT_EQ(outcome(check), expected);
    EXPECT_TRUE(area_.temp_entries().empty()) << "the home was left behind";
  }
}

#ifndef _WIN32
TEST_F(IntakeChecksTest, ToolThatCannotBeStartedFailsWithTheSpawnContext) {
  // A regular file, so the lookup takes it, but not executable.
  const std::string not_runnable = (area_.root() / "jov").string();
  ASSERT_TRUE(platform::write_file(not_runnable, "not a program").ok());
  // Replaces the permission bits with owner read and write, which leaves no execute bit for
  // anyone.
  fs::permissions(not_runnable, fs::perms::owner_read | fs::perms::owner_write);
  platform::env_set("CHECK_TOOL_EXE_jov", not_runnable);
  for (CheckFunction check :
       {&stdin_body_accepted, &message_file_body_accepted, &positional_mangled_body_rejected}) {
    const std::optional<std::string> failure = outcome(check);
    ASSERT_TRUE(failure.has_value());
    // Searching backwards from position 0 can match only at the start, so this tests the prefix
    // and leaves the system's own error text open.
    EXPECT_EQ(failure->rfind("spawn jov: ", 0), 0U) << *failure;
    EXPECT_TRUE(area_.temp_entries().empty()) << "the home was left behind";
  }
}
#endif

#ifndef _WIN32
TEST_F(IntakeChecksTest, ToolSeesThePopulatedHomeAndTheMessageFile) {
  // A tool that shows what it finds and then fails, so that the failure
  // message carries its view.
  const std::string tool = (area_.root() / "jov").string();
  // The script writes to standard error because the message file check quotes only that stream.
  // LC_ALL=C fixes the order of the listing, and "$5" is the message file's path, after new-alarm,
  // test-id, +1h and --message-file. HUX_HOME is printed only when it is not the hux directory in
  // the home, so a correct value adds nothing to the expected text.
  ASSERT_TRUE(platform::write_file(tool,
                                   "#!/bin/sh\n"
                                   "cd \"$HOME\" || exit 2\n"
                                   "LC_ALL=C ls -A . .claude hux >&2\n"
                                   "cat \"$5\" >&2\n"
                                   "[ \"$HUX_HOME\" = \"$HOME/hux\" ] || echo \"$HUX_HOME\" >&2\n"
                                   "exit 1\n")
                  .ok());
  fs::permissions(tool, fs::perms::owner_all);
  platform::env_set("CHECK_TOOL_EXE_jov", tool);
  // Nothing stands between "hux:" and the reminder text, which shows that the hux directory exists
  // and is empty.
  EXPECT_EQ(outcome(&message_file_body_accepted),
            "expected success; status=ExitStatus(ExitStatus(1)) stderr="
            ".:\n.claude\nhux\nmsg.txt\n\n.claude:\nLIVE_AGENT_IDS.json\nsettings.json\n\n"
            "hux:\nreminder from file\n");
}
#endif

TEST_F(IntakeChecksTest, UnusableTemporaryDirectoryFailsBeforeTheToolRuns) {
  const std::string gone = (area_.root() / "gone").string();
  area_.point_temp_at(gone);
  // Serves as a tripwire: the fake from SetUp is still in place and would write this file if a
  // check got as far as starting it.
  const std::string record = (area_.root() / "record.txt").string();
  platform::env_set("FAKE_JOV_RECORD", record);
  for (CheckFunction check :
       {&stdin_body_accepted, &message_file_body_accepted, &positional_mangled_body_rejected}) {
    const std::optional<std::string> failure = outcome(check);
    ASSERT_TRUE(failure.has_value());
    // Wrapping an empty text yields just the harness's prefix, so this accepts whatever detail
    // follows it; the next line requires that detail to name the directory.
    EXPECT_EQ(failure->rfind(harness::unexpected_error_message(""), 0), 0U) << *failure;
    EXPECT_NE(failure->find(gone), std::string::npos) << *failure;
  }
  EXPECT_FALSE(platform::path_exists(record)) << "the tool ran without a home";
  // The checks must not create the missing temporary directory themselves either.
  EXPECT_FALSE(platform::path_exists(gone));
}

}  // namespace
}  // namespace checks
