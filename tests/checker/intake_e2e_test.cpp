// The built checker, run as a child process the way a developer or a build
// pipeline runs it, against the scriptable fake tool and the reference one.
// Every run gets a temporary directory of the test's own, so that a scratch
// home left behind shows.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <map>
#include <optional>
#include <regex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "checks/location_warning.h"
#include "checks/target_launch.h"
#include "checks/target_lookup.h"
#include "harness/check_contract.h"
#include "platform/env.h"
#include "platform/fs.h"
#include "tests/support/checker_e2e.h"
#include "tests/support/fake_jov_output.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;

using test_support::Record;

// Starts the checker with chosen environment overrides and judges its exit status, its report, its
// standard error and what it leaves in the temporary directory. The tests script the fake tool
// through FAKE_JOV_ variables and read the outcome from two sides: `failure_of` cuts a check's
// failure text out of the report for `expect_check` to compare, while `records_by_check` parses
// what the tool itself saw. The records of one fixture gather in a single directory, so a test
// that reads the records of several runs has to empty it between them.
constexpr char sep = platform::path_separator;
const std::string kSuffix(platform::executable_suffix);
// What the report shows in place of bytes that are not valid UTF-8. The case with invalid bytes
// expects one for the \xff and one for the \xc3 that lacks its second byte.
const std::string kReplacement = "\xEF\xBF\xBD";
const std::string kHint =
    "note: run with `CHECK_BACKTRACE=1` environment variable to display a backtrace\n";

// Kept in registry order: the judgement test pairs indexes 0, 1 and 2 with the members
// `message_file`, `positional` and `stdin_check`, so a reordering here would compare the wrong
// messages.
const char* const kChecks[] = {"message_file_body_accepted", "positional_mangled_body_rejected",
                               "stdin_body_accepted"};

// The failure text of the named check, as the report shows it in the
// check's section of captured output: where it was raised
// ("file:line:column"), on which thread, and everything after its head line.
struct FailureText {
  // Text between the brackets of the head line; `expect_check` requires it to be digits alone.
  std::string thread_id;
  std::string position;
  // Runs on to the end of the report, past this check's own section, so callers compare a prefix
  // of it or look for the next section head.
  std::string rest;
};

// Finds the check's section and takes its head line apart. From "thread 'x' (12) panicked at
// a.cpp:3:5:" it gives the id 12, the position a.cpp:3:5 and, as the rest, what starts on the next
// line. Nothing comes back when a piece is missing, so a check that passed and a report of another
// shape look alike to the caller.
std::optional<FailureText> failure_of(const std::string& report, std::string_view check) {
  const std::string section = "---- " + std::string(check) + " stdout ----\n";
  const std::string head = "\nthread '" + std::string(check) + "' (";
  const std::size_t section_at = report.find(section);
  if (section_at == std::string::npos) return std::nullopt;
  const std::size_t at = section_at + section.size();
  // Compared at this exact offset instead of searched for, so other captured output between the
  // section head and the thread line gives no result. `at` is at most the report's length, which
  // `compare` accepts.
  if (report.compare(at, head.size(), head) != 0) return std::nullopt;
  const std::size_t id_end = report.find(") panicked at ", at + head.size());
  if (id_end == std::string::npos) return std::nullopt;
  const std::size_t pos_at = id_end + std::string_view(") panicked at ").size();
  // The position has colons of its own, between file, line and column, so only a colon directly
  // before a newline ends it.
  const std::size_t line_end = report.find(":\n", pos_at);
  if (line_end == std::string::npos) return std::nullopt;
  FailureText text;
  text.thread_id = report.substr(at + head.size(), id_end - at - head.size());
  text.position = report.substr(pos_at, line_end - pos_at);
  text.rest = report.substr(line_end + 2);
  return text;
}

// Moves on by one character after a match, so overlapping occurrences count too: "aa" is found
// twice in "aaa".
std::size_t count_of(const std::string& text, const std::string& piece) {
  std::size_t n = 0;
  for (std::size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) {
    ++n;
  }
  return n;
}

// Adds to the shared fixture a run with a chosen program and temporary directory, and a reader for
// the records the fake writes.
class IntakeE2eTest : public CheckerE2eTest {
 protected:
  IntakeE2eTest() : CheckerE2eTest("intake-e2e-") {}

  // Runs `program` (the built checker unless told otherwise) with the
  // temporary directory pointed at `temp_dir` (temp() when empty) and
  // `overrides` on top.
  CheckerRun run_checker(const Overrides& overrides, const std::string& program = checker_path(),
                         const std::string& temp_dir = {}) const {
    // The empty list means no command line arguments; whatever a test sets goes through the
    // environment. A test that needs arguments starts the checker by another way.
    return run(program, {}, overrides, temp_dir);
  }

  // The fake tool's records of one run, by the check that launched it.
  std::map<std::string, Record> records_by_check() const {
    std::map<std::string, Record> out;
    for (const auto& entry : fs::directory_iterator(root_ / "records")) {
      auto text = platform::read_file(entry.path().string());
      EXPECT_TRUE(text.ok());
      // EXPECT does not end the function, so an unreadable record is skipped here and never
      // reaches the parser.
      if (!text.ok()) continue;
      Record record = test_support::parse_record(*text);
      // The record does not name its check, so the arguments decide: `--message-file` marks one
      // check, `--` another, and a record with neither counts as the one that feeds standard
      // input. A new check that launches the tool needs a mark of its own here.
      std::string check = "stdin_body_accepted";
      for (const std::string& a : record.args) {
        if (a == "--message-file") check = "message_file_body_accepted";
        if (a == "--") check = "positional_mangled_body_rejected";
      }
      // Without this the assignment below would silently replace the first record. It also trips
      // when records of an earlier run are still in the directory.
      EXPECT_EQ(out.count(check), 0u) << check << " launched the tool twice";
      out[check] = std::move(record);
    }
    return out;
  }
};

// The check's result line and, when it failed, that its failure text holds
// exactly `message` and was raised in `file` on the check's own thread.
void expect_check(const CheckerRun& run, const std::string& check,
                  const std::optional<std::string>& message, const std::string& file,
                  const std::string& what) {
  const std::string all = run.all();
  // Standard error is for the harness's own diagnostics; a check's failure
  // goes into the report.
  EXPECT_EQ(run.err, "") << what;
  // A pass needs both signs: the ok line is there, and no thread line names the check anywhere in
  // the output.
  if (!message) {
    EXPECT_NE(run.out.find("test " + check + " ... ok\n"), std::string::npos)
        << what << ": " << check << "\n"
        << all;
    EXPECT_EQ(run.out.find("thread '" + check + "'"), std::string::npos)
        << what << ": " << check << "\n"
        << all;
    return;
  }
  EXPECT_NE(run.out.find("test " + check + " ... FAILED\n"), std::string::npos)
      << what << ": " << check << "\n"
      << all;
  const std::optional<FailureText> text = failure_of(run.out, check);
  // ASSERT leaves this helper but not the test that called it, so a loop over checks goes on with
  // the next one.
  ASSERT_TRUE(text.has_value()) << what << ": no failure text of " << check << "\n" << all;
  EXPECT_TRUE(std::regex_match(text->thread_id, std::regex("[0-9]+"))) << text->thread_id;
  // The file name is escaped before it becomes part of a pattern: `intake_checks.cpp` turns into
  // `intake_checks\.cpp`, and a Windows separator is doubled. Line and column both count from 1,
  // so a zero in either place fails.
  EXPECT_TRUE(std::regex_match(
      text->position, std::regex(std::regex_replace(file, std::regex(R"([\\.])"), R"(\$&)") +
                                 ":[1-9][0-9]*:[1-9][0-9]*")))
      << what << ": " << check << " raised at " << text->position;
  // `rest` holds the remainder of the report, so just the message's length plus one character is
  // compared. The newline in that last place rejects a message that goes on with more text.
  EXPECT_EQ(text->rest.substr(0, message->size() + 1), *message + "\n")
      << what << ": " << check << "\n"
      << all;
}

// Where a failure is raised tells how far a check came: in the first file for judgements, launch
// errors and a home that cannot be made, in the second for a tool that is no regular file, in the
// third for a location variable that is not set. They use the platform's separator because the
// report does.
const std::string kChecksSource = std::string("checks") + sep + "intake_checks.cpp";
const std::string kHomeSource = std::string("checks") + sep + "isolated_home.cpp";
const std::string kLaunchSource = std::string("checks") + sep + "target_lookup.cpp";

// One scripted behaviour of the fake, run once, with the verdict each of the three checks has to
// reach on it.
struct JudgementCase {
  const char* what;
  Overrides script;
  // Per check in registry order: the failure message, nothing for a pass.
  std::optional<std::string> message_file;
  std::optional<std::string> positional;
  std::optional<std::string> stdin_check;
};

// The message shows which condition failed first. The message file and stdin checks want status 0
// and then NEW-ALARM-SCHEDULED on standard error; the positional check wants a non-zero status and
// then one of the two rejection markers. In the second case the fake exits 0 and prints
// NEW-ALARM-INVALID, so the positional check complains about the status although its marker is
// there.
TEST_F(IntakeE2eTest, EachCheckJudgesTheExitStatusFirstAndThenStandardError) {
  std::vector<JudgementCase> cases = {
      {"wrong exit status, streams shown whole",
       {{"FAKE_JOV_EXIT", "2"}, {"FAKE_JOV_STDOUT", "out"}, {"FAKE_JOV_STDERR", "err"}},
       "expected success; status=ExitStatus(ExitStatus(2)) stderr=err",
       "expected rejection diagnostic; stderr=err",
       "expected success; status=ExitStatus(ExitStatus(2)) stdout=out stderr=err"},
      {"marker on standard output, texts over several lines",
       {{"FAKE_JOV_STDOUT", "NEW-ALARM-SCHEDULED\\n"},
        {"FAKE_JOV_STDERR", "NEW-ALARM-INVALID\\nsecond line\\n"}},
       "expected scheduled status; stderr=NEW-ALARM-INVALID\nsecond line\n",
       "expected non-zero exit; stderr=NEW-ALARM-INVALID\nsecond line\n",
       "expected scheduled status; stderr=NEW-ALARM-INVALID\nsecond line\n"},
      {"rejection by the mangling marker alone, inside a longer line",
       {{"FAKE_JOV_EXIT", "1"}, {"FAKE_JOV_STDERR", "jov: body is MSYS-mangled!"}},
       "expected success; status=ExitStatus(ExitStatus(1)) stderr=jov: body is MSYS-mangled!",
       std::nullopt,
       "expected success; status=ExitStatus(ExitStatus(1)) stdout= stderr=jov: body is "
       "MSYS-mangled!"},
      {"rejection by the invalid marker alone; empty streams",
       {{"FAKE_JOV_EXIT", "64"}, {"FAKE_JOV_STDERR", "NEW-ALARM-INVALID"}},
       "expected success; status=ExitStatus(ExitStatus(64)) stderr=NEW-ALARM-INVALID",
       std::nullopt,
       "expected success; status=ExitStatus(ExitStatus(64)) stdout= stderr=NEW-ALARM-INVALID"},
      {"markers found around invalid UTF-8; a tool that never reads its input",
       {{"FAKE_JOV_READ_STDIN", "none"},
        {"FAKE_JOV_STDERR", "\\xffNEW-ALARM-SCHEDULED\\xc3(MSYS-mangled"}},
       std::nullopt,
       "expected non-zero exit; stderr=" + kReplacement + "NEW-ALARM-SCHEDULED" + kReplacement +
           "(MSYS-mangled",
       std::nullopt},
      {"markers in other letter case do not count",
       {{"FAKE_JOV_EXIT", "3"}, {"FAKE_JOV_STDERR", "msys-mangled New-Alarm-Invalid"}},
       "expected success; status=ExitStatus(ExitStatus(3)) stderr=msys-mangled New-Alarm-Invalid",
       "expected rejection diagnostic; stderr=msys-mangled New-Alarm-Invalid",
       "expected success; status=ExitStatus(ExitStatus(3)) stdout= stderr=msys-mangled "
       "New-Alarm-Invalid"},
      {"marker in other letter case with success",
       {{"FAKE_JOV_STDERR", "new-alarm-scheduled"}},
       "expected scheduled status; stderr=new-alarm-scheduled",
       "expected non-zero exit; stderr=new-alarm-scheduled",
       "expected scheduled status; stderr=new-alarm-scheduled"},
  };
#ifndef _WIN32
  // A tool ended by a signal: 128 and the signal's number (SIGABRT, 6).
  cases.push_back(
      {"ended by a signal",
       {{"FAKE_JOV_ABORT", "1"}, {"FAKE_JOV_STDERR", "NEW-ALARM-SCHEDULED MSYS-mangled"}},
       "expected success; status=ExitStatus(ExitStatus(134)) stderr=NEW-ALARM-SCHEDULED "
       "MSYS-mangled",
       std::nullopt,
       "expected success; status=ExitStatus(ExitStatus(134)) stdout= "
       "stderr=NEW-ALARM-SCHEDULED MSYS-mangled"});
#else
  // All 32 bits of a Windows exit code, shown unsigned.
  cases.push_back(
      {"exit code with the top bit set",
       {{"FAKE_JOV_EXIT", "3221225477"}, {"FAKE_JOV_STDERR", "MSYS-mangled"}},
       "expected success; status=ExitStatus(ExitStatus(3221225477)) stderr=MSYS-mangled",
       std::nullopt,
       "expected success; status=ExitStatus(ExitStatus(3221225477)) stdout= "
       "stderr=MSYS-mangled"});
#endif
  for (const JudgementCase& c : cases) {
    Overrides env = c.script;
    env.emplace_back("CHECK_TOOL_EXE_jov", fake_jov_path());
    const CheckerRun run = run_checker(env);
    // In each case at least one check fails, and a single failure is enough for 101, even where
    // the other two checks pass.
    EXPECT_EQ(run.status, 101u) << c.what << "\n" << run.all();
    expect_check(run, kChecks[0], c.message_file, kChecksSource, c.what);
    expect_check(run, kChecks[1], c.positional, kChecksSource, c.what);
    expect_check(run, kChecks[2], c.stdin_check, kChecksSource, c.what);
    // The backtrace setting is off: the hint follows the first failure only.
    EXPECT_EQ(count_of(run.out, kHint), 1u) << c.what << "\n" << run.all();
    EXPECT_NE(run.out.find("\ntest result: FAILED. "), std::string::npos) << run.out;
    // Looked at after failing checks on purpose: a check that stops at its failure still has to
    // remove its home.
    EXPECT_TRUE(temp_entries().empty()) << c.what << ": a scratch home was left behind";
  }
}

TEST_F(IntakeE2eTest, WithTheBacktraceSettingOnEveryFailureCarriesATrace) {
  // Both values switch the trace on, so the hint about the variable must be gone. They differ in
  // the closing note, which offers `full` and so belongs to the short trace alone.
  for (const std::string& setting : {std::string("1"), std::string("full")}) {
    // Status 9 with no scripted standard error fails all three checks: two of them want success,
    // and the positional one finds no rejection marker.
    const CheckerRun run = run_checker({{"CHECK_TOOL_EXE_jov", fake_jov_path()},
                                        {"FAKE_JOV_EXIT", "9"},
                                        {"CHECK_BACKTRACE", setting}});
    EXPECT_EQ(run.status, 101u);
    EXPECT_EQ(count_of(run.out, kHint), 0u) << run.out;
    for (const char* check : kChecks) {
      const std::optional<FailureText> text = failure_of(run.out, check);
      ASSERT_TRUE(text.has_value()) << run.all();
      const std::size_t trace = text->rest.find("\nstack backtrace:\n");
      ASSERT_NE(trace, std::string::npos) << text->rest;
      // The trace follows the message; a short one ends with a note.
      const std::size_t section_end = text->rest.find("\n---- ");
      const std::size_t note = text->rest.find("`CHECK_BACKTRACE=full`");
      // `rest` also holds the sections of later checks, so a note counts only when it stands
      // before the next section head. If no head follows, `section_end` is npos, which is larger
      // than the position of a note that was found.
      EXPECT_EQ(note != std::string::npos && note < section_end, setting == "1") << setting << "\n"
                                                                                 << text->rest;
    }
  }
}

TEST_F(IntakeE2eTest, TheReferenceToolPassesEveryCheckInRegistryOrder) {
  // With one worker the checks run one after another, so the order of their result lines can be
  // compared with the registry's.
  const CheckerRun run =
      run_checker({{"CHECK_TOOL_EXE_jov", bin_file("jov")}, {"CHECK_THREADS", "1"}});
  EXPECT_EQ(run.status, 0u) << run.all();
  const std::size_t first = run.out.find("test message_file_body_accepted ... ok\n");
  const std::size_t second = run.out.find("test positional_mangled_body_rejected ... ok\n");
  const std::size_t third = run.out.find("test stdin_body_accepted ... ok\n");
  ASSERT_NE(first, std::string::npos) << run.all();
  ASSERT_NE(second, std::string::npos) << run.all();
  ASSERT_NE(third, std::string::npos) << run.all();
  // Offsets into the same output stand for order: the line found at the smaller offset was written
  // first.
  EXPECT_LT(first, second);
  EXPECT_LT(second, third);
  EXPECT_EQ(run.all().find("panicked"), std::string::npos) << run.all();
  // The expected text stops right before the duration, which differs from run to run.
  EXPECT_NE(run.out.find("\ntest result: ok. 3 passed; 0 failed; 0 ignored; 0 measured; 0 "
                         "filtered out; finished in "),
            std::string::npos)
      << run.out;
  EXPECT_EQ(run.err, "");
  EXPECT_TRUE(temp_entries().empty()) << "a scratch home was left behind";
}

// The listing's source positions point at each check's name where it is
// defined, in a path relative to the project root with this platform's
// separator.
TEST_F(IntakeE2eTest, TheListingPlacesEveryCheckAtItsNameInTheSource) {
  // Uses the launcher directly because `run_checker` passes no arguments. The command only lists
  // the checks, so the fixture's temporary directory is not handed over.
  checks::TargetCommand command(checker_path());
  command.args({"-Z", "unstable-options", "--format", "json", "--list"})
      .env("CHECK_BOOTSTRAP", "1");
  platform::Result<checks::TargetOutput> ran = command.run();
  ASSERT_TRUE(ran.ok()) << ran.error().describe();
  EXPECT_EQ(ran->exit_code, 0u) << ran->stderr_bytes.view();
  // Six groups: name, path, start line, start column, end line and end column. Field order and
  // spacing are part of the pattern, so an entry written in another way is not matched and shows
  // up as a missing name in the last comparison.
  const std::regex entry(
      R"re(\{ "type": "test", "event": "discovered", "name": "([a-z_]+)", "ignore": false, )re"
      R"re("ignore_message": "", "source_path": "([^"]+)", "start_line": ([0-9]+), )re"
      R"re("start_col": ([0-9]+), "end_line": ([0-9]+), "end_col": ([0-9]+) \})re");
  std::vector<std::string> names;
  const std::string listing(ran->stdout_bytes.view());
  for (auto it = std::sregex_iterator(listing.begin(), listing.end(), entry);
       it != std::sregex_iterator(); ++it) {
    const std::smatch& m = *it;
    const std::string name = m[1].str();
    names.push_back(name);
    std::string path = m[2].str();
    // JSON writes a backslash doubled.
    path = std::regex_replace(path, std::regex(R"(\\\\)"), "\\");
    EXPECT_EQ(path, kChecksSource) << name;
    const std::size_t line = std::stoul(m[3].str());
    const std::size_t start = std::stoul(m[4].str());
    // The range covers the name alone: it stays on one line, and the end column is one past the
    // last character. For `stdin_body_accepted`, 19 characters long, a start at column 6 means an
    // end at column 25.
    EXPECT_EQ(m[5].str(), m[3].str()) << name;
    const std::size_t end = std::stoul(m[6].str());
    EXPECT_EQ(end - start, name.size()) << name;
    auto source = platform::read_file(platform::join_path(INTAKE_TEST_SOURCE_DIR, path));
    ASSERT_TRUE(source.ok()) << source.error().describe();
    std::size_t at = 0;
    for (std::size_t n = 1; n < line && at != std::string::npos; ++n) {
      at = source->find('\n', at);
      if (at != std::string::npos) ++at;
    }
    ASSERT_NE(at, std::string::npos) << name;
    // On a last line without a newline the inner `find` gives npos; the length is then far too
    // large, and `substr` cuts it at the end of the file.
    const std::string text = source->substr(at, source->find('\n', at) - at);
    // Columns count from 1, hence `start - 1`. The two extra characters take in the brackets, so a
    // longer name with the same beginning does not match.
    EXPECT_EQ(text.substr(start - 1, name.size() + 2), name + "()") << name << ": " << text;
  }
  // Compared as a list, so a missing entry, a doubled one and a changed order all fail.
  EXPECT_EQ(names,
            (std::vector<std::string>{"message_file_body_accepted",
                                      "positional_mangled_body_rejected", "stdin_body_accepted"}))
      << listing;
}

TEST_F(IntakeE2eTest, OutputBeyondThePipeBuffersOnBothStreamsReachesTheFailureWhole) {
  // Well above the 64 KiB a Linux pipe holds by default. A checker that read one stream to its end
  // before touching the other would leave the tool blocked on the second, and neither side would
  // finish.
  constexpr std::size_t kBytes = 300000;
  const CheckerRun run = run_checker({{"CHECK_TOOL_EXE_jov", fake_jov_path()},
                                      {"FAKE_JOV_EXIT", "5"},
                                      {"FAKE_JOV_STDOUT_BYTES", std::to_string(kBytes)},
                                      {"FAKE_JOV_STDERR_BYTES", std::to_string(kBytes)}});
  EXPECT_EQ(run.status, 101u);
  const std::string filler = test_support::filler(kBytes);
  // The stdin check puts both streams into its message, the message file check below just standard
  // error; between them they show that neither stream was cut short or mixed with the other.
  expect_check(
      run, "stdin_body_accepted",
      "expected success; status=ExitStatus(ExitStatus(5)) stdout=" + filler + " stderr=" + filler,
      kChecksSource, "big output");
  expect_check(run, "message_file_body_accepted",
               "expected success; status=ExitStatus(ExitStatus(5)) stderr=" + filler, kChecksSource,
               "big output");
  EXPECT_TRUE(temp_entries().empty()) << "a scratch home was left behind";
}

TEST_F(IntakeE2eTest, TheToolSeesItsArgumentsInputAndAPopulatedHome) {
  // A temporary directory given with a separator at its end.
  const std::string base = temp() + sep;
  const CheckerRun run = run_checker({{"CHECK_TOOL_EXE_jov", fake_jov_path()},
                                      {"FAKE_JOV_RECORD", records()},
                                      {"FAKE_JOV_STDERR", "NEW-ALARM-SCHEDULED"}},
                                     checker_path(), base);
  EXPECT_EQ(run.status, 101u) << run.all();  // the positional check wants a non-zero exit
  expect_check(run, "positional_mangled_body_rejected",
               "expected non-zero exit; stderr=NEW-ALARM-SCHEDULED", kChecksSource, "record");
  EXPECT_TRUE(temp_entries().empty()) << "a scratch home was left behind";

  const std::map<std::string, Record> seen = records_by_check();
  // Ends the test when a record is missing, because `homes[0]` to `homes[2]` are read further down
  // without another check.
  ASSERT_EQ(seen.size(), 3u);
  std::string build_path = INTAKE_E2E_JOV_BUILD_PATH;
  // The checker writes the path into its JSON settings with forward slashes, so the expected text
  // needs the same form on Windows.
  for (char& c : build_path) {
    if (c == '\\') c = '/';
  }
  // For a build path of /b/jov this is {"env":{"JOV":"/b/jov","LIVE":"/b/jov live"},"hooks":{}}.
  // It is compared as text, so key order and the absence of spaces count.
  const std::string settings =
      R"({"env":{"JOV":")" + build_path + R"(","LIVE":")" + build_path + R"( live"},"hooks":{}})";
  // The checker inherits this directory and has to pass it on to the tool unchanged; the home is
  // announced through variables, not by starting the tool inside it.
  auto own_cwd = platform::current_directory();
  ASSERT_TRUE(own_cwd.ok());
  std::vector<std::string> homes;
  for (const auto& [check, record] : seen) {
    const std::string home = record.get("env HOME");
    homes.push_back(home);
    // The directory's name goes into a pattern, so characters with a meaning there get a
    // backslash: /t/a.b becomes /t/a\.b.
    const std::string escaped_temp =
        std::regex_replace(temp(), std::regex(R"([\\.^$|()\[\]{}*+?])"), R"(\$&)");
    // The pattern uses `temp()`, which lacks the separator that `base` ends in, and allows exactly
    // one before the random name. A checker that simply added its own separator would give two and
    // fail here.
    EXPECT_TRUE(std::regex_match(home, std::regex(escaped_temp + "[\\\\/]\\.tmp[A-Za-z0-9]{6}")))
        << check << ": " << home;
    // Both variables have to name the same home on every platform, so the tool finds it whichever
    // of them it reads.
    EXPECT_EQ(record.get("env USERPROFILE"), home) << check;
    EXPECT_EQ(record.get("env HUX_HOME"), home + sep + "hux") << check;
    EXPECT_EQ(record.get("file .claude/settings.json"), settings) << check;
    EXPECT_EQ(record.get("file .claude/LIVE_AGENT_IDS.json"), R"({"ids":[],"last_used":""})")
        << check;
    EXPECT_EQ(record.get("hux"), "") << check << ": hux is not empty";
    EXPECT_EQ(record.get("cwd"), *own_cwd) << check << ": the working directory was changed";

    // The first three arguments are common to the checks. What differs is the way the reminder's
    // body travels: through standard input, in a file named by an argument, or as an argument
    // after `--`.
    std::vector<std::string> expected_args = {"new-alarm", "test-id", "+1h"};
    // The names found in the home. `msg.txt` is added for the message file check alone, so a file
    // left there by another check would show.
    std::string expected_home = ".claude,hux";
    std::string expected_input;
    if (check == "stdin_body_accepted") {
      expected_input = "stdin reminder body";
    } else if (check == "message_file_body_accepted") {
      expected_args.insert(expected_args.end(), {"--message-file", home + sep + "msg.txt"});
      expected_home = ".claude,hux,msg.txt";
      EXPECT_EQ(record.get("message"), "reminder from file\n");
    } else {
      // One argument in spite of its spaces. Had the launch split it, `args` would hold more
      // entries and the comparison would fail.
      expected_args.insert(expected_args.end(), {"--", "C:/Program Files/Git/gsd-plan-phase 19"});
    }
    EXPECT_EQ(record.args, expected_args) << check;
    EXPECT_EQ(record.get("stdin"), expected_input) << check;
    EXPECT_EQ(record.get("home"), expected_home) << check;
  }
  // Compared in pairs: the three checks run in one checker process, yet each must have a home of
  // its own.
  EXPECT_NE(homes[0], homes[1]);
  EXPECT_NE(homes[1], homes[2]);
  EXPECT_NE(homes[0], homes[2]);
}

#ifndef _WIN32
TEST_F(IntakeE2eTest, AnEmptyTemporaryDirectorySettingMeansTmp) {
  // `run_checker` cannot be used here, since it takes an empty directory to mean `temp()`. The
  // launcher hands the empty value to the checker as it is.
  checks::TargetCommand command(checker_path());
  command.env("TMPDIR", "")
      .env("CHECK_TOOL_EXE_jov", fake_jov_path())
      .env("FAKE_JOV_RECORD", records())
      .env("FAKE_JOV_STDERR", "NEW-ALARM-SCHEDULED");
  platform::Result<checks::TargetOutput> ran = command.run();
  ASSERT_TRUE(ran.ok()) << ran.error().describe();
  const std::map<std::string, Record> seen = records_by_check();
  ASSERT_EQ(seen.size(), 3u) << ran->stdout_bytes.view();
  for (const auto& [check, record] : seen) {
    const std::string home = record.get("env HOME");
    EXPECT_TRUE(std::regex_match(home, std::regex(R"(/tmp/\.tmp[A-Za-z0-9]{6})"))) << home;
    // /tmp is shared with other programs, so the test looks for its own three homes and does not
    // expect the directory to be empty.
    EXPECT_FALSE(fs::exists(home)) << home << " was left behind";
  }
}
#endif

TEST_F(IntakeE2eTest, AMissingTemporaryDirectoryFailsEveryCheckBeforeTheToolRuns) {
  // Named but never created, so making a home inside it must fail.
  const std::string gone = root() + sep + "gone";
  const CheckerRun run =
      run_checker({{"CHECK_TOOL_EXE_jov", fake_jov_path()}, {"FAKE_JOV_RECORD", records()}},
                  checker_path(), gone);
  EXPECT_EQ(run.status, 101u) << run.all();
  // With an empty description just the fixed opening words remain, and each check's message has to
  // begin with them.
  const std::string lead_in = harness::unexpected_error_message("");
  for (const char* check : kChecks) {
    const std::optional<FailureText> text = failure_of(run.out, check);
    ASSERT_TRUE(text.has_value()) << run.all();
    EXPECT_EQ(text->position.rfind(kChecksSource + ":", 0), 0u) << text->position;
    // One line, naming the path that was tried.
    const std::string message = text->rest.substr(0, text->rest.find('\n'));
    EXPECT_EQ(message.rfind(lead_in, 0), 0u) << message;
    // A search and not a full match: the home's name is random and the system's error text varies,
    // so the pattern fixes the directory, the separator and the shape of the name, and leaves the
    // rest of the line open.
    EXPECT_TRUE(std::regex_search(
        message,
        std::regex(std::regex_replace(gone, std::regex(R"([\\.^$|()\[\]{}*+?])"), R"(\$&)") +
                   R"([\\/]\.tmp[A-Za-z0-9]{6})")))
        << message;
  }
  // FAKE_JOV_RECORD is set, so a started tool would have left a file here.
  EXPECT_TRUE(fs::is_empty(root_ / "records")) << "the tool ran without a home";
  // The checker must not create the missing directory on its own either.
  EXPECT_FALSE(fs::exists(gone));
}

TEST_F(IntakeE2eTest, ARelativeTemporaryDirectoryIsTakenFromTheCurrentDirectory) {
  auto cwd = platform::current_directory();
  ASSERT_TRUE(cwd.ok());
  // Relative to this process's directory, which the checker inherits: from /a/b to /a/t it is
  // ../t.
  const std::string relative = fs::relative(temp(), *cwd).string();
  ASSERT_FALSE(platform::is_absolute_path(relative)) << relative;
  const CheckerRun run = run_checker({{"CHECK_TOOL_EXE_jov", fake_jov_path()},
                                      {"FAKE_JOV_RECORD", records()},
                                      {"FAKE_JOV_STDERR", "NEW-ALARM-SCHEDULED"}},
                                     checker_path(), relative);
  expect_check(run, "stdin_body_accepted", std::nullopt, kChecksSource, relative);
  const std::map<std::string, Record> seen = records_by_check();
  ASSERT_EQ(seen.size(), 3u) << run.all();
  for (const auto& [check, record] : seen) {
    const std::string home = record.get("env HOME");
    EXPECT_TRUE(platform::is_absolute_path(home)) << check << ": " << home;
    // Asks the file system whether both are the same directory and does not compare spellings,
    // because the home's path may still contain a `..` step.
    EXPECT_TRUE(fs::equivalent(fs::path(home).parent_path(), temp())) << check << ": " << home;
  }
  EXPECT_TRUE(temp_entries().empty()) << "a scratch home was left behind";
}

// A fatal setting fails on the main thread, before any report output, with
// a position relative to the project root like every other.
TEST_F(IntakeE2eTest, AFailureOnTheMainThreadIsNamedMain) {
  // `x` is not a number of threads, so the run ends before a check starts; the valid tool path
  // rules out the lookup as the cause.
  const CheckerRun run =
      run_checker({{"CHECK_TOOL_EXE_jov", fake_jov_path()}, {"CHECK_THREADS", "x"}});
  EXPECT_EQ(run.status, 101u) << run.all();
  EXPECT_EQ(run.out, "");
  // A piece of a pattern, in which a backslash has to be written twice to stand for itself.
  const std::string separator = sep == '\\' ? R"(\\)" : "/";
  // The optional group admits one directory below `harness`, so both harness/a.cpp and
  // harness/b/a.cpp fit, while an absolute path does not.
  const std::regex head(std::string(R"(\nthread 'main' \([0-9]+\) panicked at harness)") +
                        separator + "([a-z_]+" + separator + ")?" +
                        R"([a-z_]+\.cpp:[1-9][0-9]*:[1-9][0-9]*:\n)");
  EXPECT_TRUE(std::regex_search(run.err, head)) << run.err;
  // The search above would also accept text ahead of the head line; this ties it to the very start
  // of standard error.
  EXPECT_EQ(run.err.rfind("\nthread 'main' (", 0), 0u) << run.err;
  EXPECT_TRUE(temp_entries().empty());
}

TEST_F(IntakeE2eTest, AToolThatIsNoRegularFileFailsEveryCheckNamingThePath) {
  const std::string missing = root() + sep + "no such dir" + sep + "jov" + kSuffix;
  const std::string directory = root() + sep + "records";
  // Two ways to be no regular file: a path where nothing exists, and a directory that does exist.
  for (const std::string& path : {missing, directory}) {
    const CheckerRun run = run_checker({{"CHECK_TOOL_EXE_jov", path}});
    EXPECT_EQ(run.status, 101u) << run.all();
    // Built with the checker's own functions, so the comparison alone would miss a path spoilt by
    // them. The line below therefore looks for the path in the message itself.
    const std::string message =
        harness::unexpected_error_message(checks::TargetLookupError{path}.describe());
    // The path as given, with single separators.
    EXPECT_NE(message.find(path), std::string::npos);
    for (const char* check : kChecks) expect_check(run, check, message, kHomeSource, path);
    EXPECT_TRUE(temp_entries().empty()) << path << ": a scratch home was left behind";
  }
}

TEST_F(IntakeE2eTest, WithoutTheLocationVariableTheHelpNamesTheOtherTools) {
  // A copy alone in its directory has no tool beside it to fall back on, so the lookup depends on
  // the variables.
  const std::string solo = checker_copy_in(root_ / "solo");
  // The help given when no variable offers the name of another tool. It is used again where the
  // variable differs in letter case and so counts as unset.
  const std::string unit_hint =
      "`CHECK_TOOL_EXE_jov` is unset\nhelp: if this is running within a unit test, move it to "
      "an integration test to gain access to `CHECK_TOOL_EXE_jov`";
  struct Case {
    const char* what;
    Overrides env;
    // One text for all three checks, since the lookup fails in the same way for each.
    std::string message;
    // Each of these variables is also called out on standard error.
    std::vector<std::string> misspelt;
  };
  std::vector<Case> cases = {
      {"no location variable at all", {}, unit_hint, {}},
#ifdef _WIN32
      // Names compare without regard to case and show as the environment
      // spells them, in its order (sorted, as the system keeps it).
      {"other tools",
       {{"CHECK_TOOL_EXE_zed", "1"}, {"check_tool_exe_Alpha", "2"}, {"CHECK_TOOL_EXE_mid", "3"}},
       "`CHECK_TOOL_EXE_jov` is unset\nhelp: available binary names are \"Alpha\", \"mid\", "
       "\"zed\"",
       {"check_tool_exe_Alpha", "CHECK_TOOL_EXE_mid", "CHECK_TOOL_EXE_zed"}},
#else
      {"other tools, in the environment's order; case counts",
       {{"CHECK_TOOL_EXE_zed", "1"}, {"check_tool_exe_Alpha", "2"}, {"CHECK_TOOL_EXE_mid", "3"}},
       "`CHECK_TOOL_EXE_jov` is unset\nhelp: available binary names are \"zed\", \"mid\"",
       {"CHECK_TOOL_EXE_zed", "check_tool_exe_Alpha", "CHECK_TOOL_EXE_mid"}},
      {"the variable in other letter case is another variable",
       {{"check_tool_exe_jov", fake_jov_path()}},
       unit_hint,
       {"check_tool_exe_jov"}},
#endif
  };
  for (const Case& c : cases) {
    CheckerRun run = run_checker(c.env, solo);
    if (!c.misspelt.empty()) {
      const std::string warning =
          checks::misspelt_location_warning("jov", c.misspelt, std::nullopt);
      EXPECT_EQ(run.err, warning) << c.what;
      // `expect_check` demands an empty standard error, so the warning is taken away once it has
      // been compared. A different text stays in place and fails there as well.
      if (run.err == warning) run.err.clear();
    }
    EXPECT_EQ(run.status, 101u) << c.what << "\n" << run.all();
    for (const char* check : kChecks) expect_check(run, check, c.message, kLaunchSource, c.what);
    EXPECT_TRUE(temp_entries().empty()) << c.what << ": a scratch home was left behind";
  }
}

TEST_F(IntakeE2eTest, ACheckerInADepsDirectoryFindsTheToolInItsParent) {
  const Overrides script = {{"FAKE_JOV_STDERR", "NEW-ALARM-SCHEDULED"},
                            {"FAKE_JOV_RECORD", records()}};
  // The checker lies in build/deps and the tool one level up in build. No location variable is
  // set, so the tool can be found by its place alone.
  const std::string nested = checker_copy_in(root_ / "build" / "deps");
  fs::copy_file(fake_jov_path(), root_ / "build" / ("jov" + kSuffix));
  const CheckerRun run = run_checker(script, nested);
  expect_check(run, "stdin_body_accepted", std::nullopt, kChecksSource, "deps");
  expect_check(run, "message_file_body_accepted", std::nullopt, kChecksSource, "deps");
  // The positional check fails with this script because the fake exits 0, so its record is what
  // shows that it found the tool too.
  EXPECT_EQ(records_by_check().size(), 3u);

  // Only a directory named exactly deps, also where names ignore case.
  const std::string other = checker_copy_in(root_ / "other" / "Deps");
  fs::copy_file(fake_jov_path(), root_ / "other" / ("jov" + kSuffix));
  // The three records of the first run are still in the directory, so this run is judged by its
  // report and not by `records_by_check`.
  const CheckerRun missed = run_checker(script, other);
  EXPECT_EQ(missed.status, 101u) << missed.all();
  expect_check(missed, "stdin_body_accepted",
               "`CHECK_TOOL_EXE_jov` is unset\nhelp: if this is running within a unit test, move "
               "it to an integration test to gain access to `CHECK_TOOL_EXE_jov`",
               kLaunchSource, "Deps");
}

#ifdef _WIN32
TEST_F(IntakeE2eTest, TheLocationVariableIsFoundInAnyLetterCase) {
  // The copy stands alone in `solo`, so a pass can come from the variable and not from a tool
  // beside the checker.
  const CheckerRun run = run_checker(
      {{"check_tool_exe_JOV", fake_jov_path()}, {"FAKE_JOV_STDERR", "NEW-ALARM-SCHEDULED"}},
      checker_copy_in(root_ / "solo"));
  expect_check(run, "stdin_body_accepted", std::nullopt, kChecksSource, "lower case");
  expect_check(run, "message_file_body_accepted", std::nullopt, kChecksSource, "lower case");
}
#endif

TEST_F(IntakeE2eTest, TheLauncherWrapperStartsInFrontOfTheToolSplitAtEverySpace) {
  // The fake itself is the wrapper, so that its record shows what it got.
  std::vector<std::string> names = {INTAKE_E2E_RUNNER_VARIABLE};
#ifdef _WIN32
  std::string lower = names[0];
  // `tolower` is defined for unsigned char values and EOF, so a plain char, which may be negative,
  // is cast first.
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  names.push_back(lower);
#endif
  const std::string tool = bin_file("jov");
  for (const std::string& name : names) {
    // `records_by_check` reports a second record of the same check, so the records of the previous
    // name have to go before the next run.
    for (const auto& entry : fs::directory_iterator(root_ / "records")) fs::remove(entry.path());
    // The two spaces before `--flag` are deliberate: splitting at every space yields the program,
    // an empty word and then the flag.
    const CheckerRun run = run_checker({{"CHECK_TOOL_EXE_jov", tool},
                                        {name, fake_jov_path() + "  --flag"},
                                        {"FAKE_JOV_RECORD", records()},
                                        {"FAKE_JOV_STDERR", "NEW-ALARM-SCHEDULED"}});
    expect_check(run, "stdin_body_accepted", std::nullopt, kChecksSource, name);
    const std::map<std::string, Record> seen = records_by_check();
    ASSERT_EQ(seen.size(), 3u) << name << "\n" << run.all();
    for (const auto& [check, record] : seen) {
      std::vector<std::string> head = record.args;
      // Cuts the list to the part common to the three checks. The minimum keeps `resize` from
      // filling up a short list with empty strings, which would blur what the wrapper really
      // received.
      head.resize(std::min<std::size_t>(6, head.size()));
      // The empty word reaches the wrapper as an argument of its own, followed by the flag, the
      // tool's path and the tool's usual arguments.
      EXPECT_EQ(head, (std::vector<std::string>{"", "--flag", tool, "new-alarm", "test-id", "+1h"}))
          << name << ": " << check;
    }
    // Splitting applies to the wrapper's value and not to the tool's arguments, so the body with
    // spaces still arrives whole.
    EXPECT_EQ(seen.at("positional_mangled_body_rejected").args.back(),
              "C:/Program Files/Git/gsd-plan-phase 19");
    EXPECT_EQ(seen.at("stdin_body_accepted").get("stdin"), "stdin reminder body");
    EXPECT_TRUE(temp_entries().empty()) << "a scratch home was left behind";
  }
}

TEST_F(IntakeE2eTest, AWrapperThatCannotStartFailsEveryCheckAtTheLaunch) {
  // A missing program, and values whose first word is empty: a clear
  // launch error for every check, never a crash.
  for (const std::string& wrapper :
       {root() + sep + "no-such-runner", std::string(), " " + fake_jov_path()}) {
    const CheckerRun run = run_checker(
        {{"CHECK_TOOL_EXE_jov", fake_jov_path()}, {INTAKE_E2E_RUNNER_VARIABLE, wrapper}});
    EXPECT_EQ(run.status, 101u) << run.all();
    for (const char* check : kChecks) {
      const std::optional<FailureText> text = failure_of(run.out, check);
      ASSERT_TRUE(text.has_value()) << "[" << wrapper << "]\n" << run.all();
      // The text names the tool, though it is the wrapper that could not start. What follows the
      // colon depends on the system and the wrapper's value, so it is not compared.
      EXPECT_EQ(text->rest.rfind("spawn jov: ", 0), 0u) << "[" << wrapper << "] " << text->rest;
      EXPECT_EQ(text->position.rfind(kChecksSource + ":", 0), 0u) << text->position;
    }
    EXPECT_TRUE(temp_entries().empty()) << "a scratch home was left behind";
  }
}

}  // namespace
}  // namespace e2e
