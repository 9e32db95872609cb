/*
 * Runs TargetCommand against helper programs and checks both what the child received and what
 * comes back. The stream and process tests start a fake tool whose behaviour is set through
 * FAKE_JOV_ variables, and read its output, exit code or a record file. The lookup tests set or
 * remove CHECK_TOOL_EXE_ variables, then follow the path from locate_target or
 * TargetCommand::for_target to the program and arguments that would be launched. The wrapper tests
 * add the variable named by runner_variable(), whose value goes in front of the tool. Environment
 * and current directory are shared by the whole process, so tests change them through scoped
 * objects.
 */
#include "checks/target_launch.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "checks/captured_text.h"
#include "checks/target_lookup.h"
#include "harness/check_contract.h"
#include "platform/env.h"
#include "platform/fs.h"
#include "platform/process.h"
#include "scratch_dir.h"
#include "tests/support/built_programs.h"
#include "tests/support/fake_jov_output.h"
#include "tests/support/process_state.h"
#include "tests/support/text_lines.h"

namespace checks {
namespace {

using Clock = std::chrono::steady_clock;
using test_support::fake_jov_path;
using test_support::filler;
using test_support::fixture_path;
using test_support::lines_of;
using test_support::record_escape;
using test_support::ScopedCurrentDir;
using test_support::ScopedEnv;
using test_support::ScopedUnset;
using test_support::ScratchDir;

// Every CHECK_TOOL_EXE_ variable of this process removed for one test.
class NoTargetVariables : public ScopedUnset {
 public:
  // The names are collected once, at construction. A test that wants to offer a location variable
  // of its own must therefore create its ScopedEnv after this object, as the hint tests below do.
  NoTargetVariables()
      : ScopedUnset(test_support::variables_where([](const std::string& name) {
          return platform::env_name_has_prefix(name, target_location_prefix);
        })) {}
};

// Runs a command that is expected to start. It returns a value, so GoogleTest's ASSERT macros
// cannot be used here: a failure to start is recorded as a non-fatal failure and the caller goes
// on with a default TargetOutput. A non-zero exit code is not a failure here; callers check it
// themselves.
TargetOutput run_ok(const TargetCommand& command) {
  auto output = command.run();
  EXPECT_TRUE(output.ok()) << output.error().describe();
  if (!output.ok()) return {};
  return std::move(output).value();
}

// Lets expected paths be written with '/' on every system. The parameter is taken by value, so the
// caller's string keeps its slashes; where the separator is '/' already, the result equals the
// input.
std::string native(std::string path) {
  for (char& c : path) {
    if (c == '/') c = platform::path_separator;
  }
  return path;
}

// ---------------------------------------------------------------- results

TEST(TargetOutput, SuccessIsExactlyExitCodeZeroAndTheStatusRendersUnsigned) {
  struct Case {
    std::uint32_t code;
    bool success;
    const char* text;
  };
  // The last two codes lie above the largest signed 32-bit value. Rendered as signed they would
  // read -1073741819 and -1, so the expected texts catch a conversion through int.
  for (const Case& c :
       {Case{0, true, "ExitStatus(ExitStatus(0))"}, Case{1, false, "ExitStatus(ExitStatus(1))"},
        Case{134, false, "ExitStatus(ExitStatus(134))"},
        Case{3221225477u, false, "ExitStatus(ExitStatus(3221225477))"},
        Case{4294967295u, false, "ExitStatus(ExitStatus(4294967295))"}}) {
    TargetOutput output;
    output.exit_code = c.code;
    EXPECT_EQ(output.success(), c.success) << c.code;
    EXPECT_EQ(output.status_text(), c.text);
  }
}

// Builds the owned buffer that decode_lossy consumes. The length comes from the view, so NUL bytes
// inside it are kept.
platform::ByteBuffer buffer_of(std::string_view bytes) {
  platform::ByteBuffer buffer;
  EXPECT_TRUE(buffer.append(bytes).ok());
  return buffer;
}

// A captured stream that is valid UTF-8 comes back as the very same memory;
// one that is not is decoded with a replacement per ill-formed subsequence.
TEST(DecodeCapturedStream, ValidBytesAreHandedOverUnchangedOthersAreReplaced) {
  // Holds well-formed sequences of two, three and four bytes, then a line feed followed by a
  // carriage return, to show that valid input gets no newline translation either.
  std::string valid = "gr\xC3\xBC\xC3\x9F \xE2\x82\xAC \xF0\x9F\x99\x82\n\r";
  // Appended as a single char because a NUL inside a literal would end the string built from it.
  // The bytes EF BB BF added next are a byte order mark in mid-text, which must also survive.
  valid += '\0';
  valid += "\xEF\xBB\xBF end";
  platform::ByteBuffer captured = buffer_of(valid);
  // Taken before the move, since the buffer must not be relied on afterwards. Comparing this
  // address with the result's shows that no copy was made, which comparing contents alone could
  // not.
  const char* const where = captured.data();
  const platform::ByteBuffer text = decode_lossy(std::move(captured));
  EXPECT_EQ(text.data(), where);
  EXPECT_EQ(text.view(), valid);

  // One U+FFFD (EF BF BD) is expected per ill-formed subsequence, not per byte. C3 followed by 28
  // gives one replacement and keeps the '('. The cut-off E2 82 is a valid beginning, so its two
  // bytes share one replacement; ED cannot be followed by A0, so ED, A0 and 80 get one each.
  const struct {
    std::string_view bytes;
    std::string_view text;
  } cases[] = {
      {"", ""},
      {"\xFF", "\xEF\xBF\xBD"},
      {"\xC3\x28", "\xEF\xBF\xBD("},
      {"ok \xE2\x82 \xED\xA0\x80!", "ok \xEF\xBF\xBD \xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD!"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(decode_lossy(buffer_of(c.bytes)).view(), c.text) << c.bytes;
  }
}

TEST(TargetRun, ReportsTheChildsExitCode) {
  // The value 3 fits the eight bits that a POSIX exit status keeps, so this line holds on both
  // systems; larger codes are tested on Windows alone.
  EXPECT_EQ(run_ok(TargetCommand(fake_jov_path()).env("FAKE_JOV_EXIT", "3")).exit_code, 3u);
#ifdef _WIN32
  // All 32 bits, the way a crashed Windows program reports its status.
  EXPECT_EQ(run_ok(TargetCommand(fake_jov_path()).env("FAKE_JOV_EXIT", "3221225477")).exit_code,
            3221225477u);
#else
  // Ended by SIGABRT: 128 plus the signal number.
  EXPECT_EQ(run_ok(TargetCommand(fake_jov_path()).env("FAKE_JOV_ABORT", "1")).exit_code, 134u);
#endif
}

// ---------------------------------------------------------------- streams

TEST(TargetRun, InputTheChildNeverReadsNeitherKillsNorStallsTheChecker) {
  // This test program leaves SIGPIPE at its default, so a write that raised
  // it unguarded would end the whole test run.
  const std::string megabyte(std::size_t{1} << 20, 'x');
  // How far the write has come when the child exits depends on timing, so the run is repeated. The
  // output checks in the loop also show that a failed input write does not discard what the child
  // had already printed.
  for (int round = 0; round < 5; ++round) {
    // The fake turns the two characters backslash and n in FAKE_JOV_STDOUT into a line feed, which
    // is why the source has "done\\n" and the expected text has "done\n".
    const TargetOutput output = run_ok(TargetCommand(fake_jov_path())
                                           .env("FAKE_JOV_READ_STDIN", "none")
                                           .env("FAKE_JOV_STDOUT", "done\\n")
                                           .env("FAKE_JOV_STDERR", "err")
                                           .stdin_bytes(megabyte));
    EXPECT_EQ(output.exit_code, 0u);
    EXPECT_EQ(output.stdout_bytes.view(), "done\n");
    EXPECT_EQ(output.stderr_bytes.view(), "err");
  }
}

// Tests the pipe layer directly, because TargetCommand::run hides this error: the test above
// expects a successful run although its input is never read.
TEST(PipeEnd, WritingAfterTheReaderHasGoneIsABrokenPipeError) {
  platform::ProcessSpec spec;
  spec.program = fake_jov_path();
  spec.environment = {{"FAKE_JOV_READ_STDIN", "none"}};
  auto child = platform::spawn_piped(spec);
  ASSERT_TRUE(child.ok()) << child.error().describe();
  // Waiting first makes the outcome certain. Once the child has exited, nobody holds the reading
  // end, whereas a write made earlier could still land in the pipe's buffer and succeed.
  auto code = child->wait();
  ASSERT_TRUE(code.ok());
  EXPECT_EQ(*code, 0u);
  const platform::Status written = child->stdin_pipe.write_all(std::string(1 << 16, 'y'));
  ASSERT_FALSE(written.ok());
  EXPECT_EQ(written.error().kind, platform::ErrorKind::broken_pipe) << written.error().describe();
}

TEST(TargetRun, WithoutInputBytesTheChildStillSeesEndOfInput) {
  // The fake reads its standard input to the end before anything else; an
  // input pipe left open would make this run hang.
  const TargetOutput output =
      run_ok(TargetCommand(fake_jov_path()).env("FAKE_JOV_STDOUT", "after"));
  EXPECT_EQ(output.exit_code, 0u);
  EXPECT_EQ(output.stdout_bytes.view(), "after");
  EXPECT_EQ(output.stderr_bytes.view(), "");
}

// Both outputs are far larger than a pipe holds. A checker that read one stream to its end before
// touching the other would leave the child blocked on the full second pipe while it waited on the
// first, and neither would move again.
TEST(TargetRun, OutputBeyondThePipeBuffersOnBothStreamsArrivesWhole) {
  const std::size_t out_size = std::size_t{4} << 20;
  // Differs from the stdout size (4206649 against 4194304 bytes), so streams that were swapped or
  // mixed would fail the size checks.
  const std::size_t err_size = (std::size_t{4} << 20) + 12345;
  const TargetOutput output = run_ok(TargetCommand(fake_jov_path())
                                         .env("FAKE_JOV_STDOUT_BYTES", std::to_string(out_size))
                                         .env("FAKE_JOV_STDERR_BYTES", std::to_string(err_size))
                                         .stdin_bytes(std::string(std::size_t{2} << 20, 'i')));
  EXPECT_EQ(output.exit_code, 0u);
  ASSERT_EQ(output.stdout_bytes.size(), out_size);
  ASSERT_EQ(output.stderr_bytes.size(), err_size);
  // Compared inside EXPECT_TRUE rather than EXPECT_EQ, so that a mismatch does not print megabytes
  // of text.
  EXPECT_TRUE(output.stdout_bytes.view() == filler(out_size));
  EXPECT_TRUE(output.stderr_bytes.view() == filler(err_size));
}

TEST(TargetRun, ConcurrentLaunchesEachEndWhenTheirOwnChildExits) {
  // Started shortest first. Each child sleeps before it reads its input,
  // so each launch's writer still holds its input pipe open while the later
  // launches start: a later child that inherited that pipe end would keep
  // the earlier child from ever seeing the end of its input until the later
  // one exits.
  const std::vector<int> sleep_ms = {200, 1000, 3000};
  std::vector<double> seconds(sleep_ms.size(), 0.0);
  // Starts at 99, a code that no child here is told to return, so a launch whose run() failed
  // shows up as a mismatch instead of passing as 0.
  std::vector<std::uint32_t> codes(sleep_ms.size(), 99);
  std::vector<std::thread> launches;
  for (std::size_t i = 0; i < sleep_ms.size(); ++i) {
    // The index is captured by value because the loop goes on changing its own copy. Each thread
    // writes just its own elements of the two vectors, so they need no lock, and the vectors must
    // not be resized while the threads run.
    launches.emplace_back([&, i] {
      const auto start = Clock::now();
      auto output = TargetCommand(fake_jov_path())
                        .env("FAKE_JOV_SLEEP_MS", std::to_string(sleep_ms[i]))
                        .env("FAKE_JOV_STDOUT", "ok")
                        .stdin_bytes(std::string(std::size_t{1} << 20, 'i'))
                        .run();
      seconds[i] = std::chrono::duration<double>(Clock::now() - start).count();
      if (output.ok()) codes[i] = output->exit_code;
    });
    // Keeps the start order. The third launch begins about 60 ms after the first, well inside the
    // first child's 200 ms sleep, so all the input pipes are open at the same time.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
  }
  // The results may be read only after the joins; destroying a thread that is still joinable would
  // also end the program.
  for (auto& t : launches) t.join();
  for (std::size_t i = 0; i < sleep_ms.size(); ++i) EXPECT_EQ(codes[i], 0u) << i;
  // The lower bounds show that the children really slept. If the last child held on to the first
  // one's input pipe, the first launch would take about 3.06 s, and the second about 3.03 s, both
  // beyond their upper bounds. The last launch has no later sibling to wait for and so has no
  // upper bound.
  EXPECT_GE(seconds[0], 0.2);
  EXPECT_LT(seconds[0], 1.2) << "the 0.2 s launch waited for a sibling";
  EXPECT_GE(seconds[1], 1.0);
  EXPECT_LT(seconds[1], 2.2) << "the 1 s launch waited for a sibling";
  EXPECT_GE(seconds[2], 3.0);
}

// ------------------------------------------------------ what reaches the child

TEST(TargetRun, ArgumentsEnvironmentAndInputReachTheChildExactly) {
  ScratchDir dir;
  const std::string record = dir.file("record.txt");
  ScopedEnv inherited("FAKE_JOV_INHERITED", "from the parent");
  ScopedEnv overridden("FAKE_JOV_OVERRIDDEN", "parent value");
  // These are the arguments that a careless command line would break. On Windows they travel as
  // one string, so the empty one needs quotes, the inner quotes need escaping, and the backslash
  // ending "C:\my dir\" must be doubled or it would escape the closing quote.
  const std::vector<std::string> arguments = {"new-alarm",
                                              "C:/Program Files/Git/gsd-plan-phase 19",
                                              "",
                                              "two  spaces",
                                              "with \"quotes\"",
                                              "trailing\\",
                                              "C:\\my dir\\",
                                              "a\\\"b",
                                              "-",
                                              "\xC3\xA9t\xC3\xA9",
                                              "tab\there"};
  // The length is given because the text contains a NUL. CR LF and 0x1A are included since a
  // Windows stream in text mode would translate the first and take the second as end of file.
  const std::string input("line\r\nnul\0byte\xFF\x1A end", 20);

  TargetCommand command(fake_jov_path());
  // FAKE_JOV_PROBE is set twice and FAKE_JOV_OVERRIDDEN also exists in the parent. The record must
  // show "second" and "child value": the last setting wins, and a setting of the command wins over
  // an inherited one.
  command.args(arguments)
      .env("FAKE_JOV_RECORD", record)
      .env("FAKE_JOV_RECORD_ENV", "FAKE_JOV_INHERITED,FAKE_JOV_OVERRIDDEN,FAKE_JOV_PROBE")
      .env("HOME", "/home/of the check")
      .env("USERPROFILE", "C:\\Users\\check")
      .env("HUX_HOME", "C:\\Users\\check\\hux")
      .env("FAKE_JOV_PROBE", "first")
      .env("FAKE_JOV_OVERRIDDEN", "child value")
      .env("FAKE_JOV_PROBE", "second")
      .stdin_bytes(input);
  const TargetOutput output = run_ok(command);
  ASSERT_EQ(output.exit_code, 0u) << output.stderr_bytes.view();

  auto recorded = platform::read_file(record);
  ASSERT_TRUE(recorded.ok()) << recorded.error().describe();
  auto cwd = platform::current_directory();
  ASSERT_TRUE(cwd.ok());
  // The order is that of the record: arguments, environment, input. Backslashes, control
  // characters and bytes above ASCII appear as \xNN, so each value stays on one line; "trailing\"
  // becomes "trailing\x5C", while double quotes stay as they are.
  const std::vector<std::string> expected = {
      "arg new-alarm",
      "arg C:/Program Files/Git/gsd-plan-phase 19",
      "arg ",
      "arg two  spaces",
      "arg with \"quotes\"",
      "arg trailing\\x5C",
      "arg C:\\x5Cmy dir\\x5C",
      "arg a\\x5C\"b",
      "arg -",
      "arg \\xC3\\xA9t\\xC3\\xA9",
      "arg tab\\x09here",
      "env HOME /home/of the check",
      "env USERPROFILE C:\\x5CUsers\\x5Ccheck",
      "env HUX_HOME C:\\x5CUsers\\x5Ccheck\\x5Chux",
      "env FAKE_JOV_INHERITED from the parent",
      "env FAKE_JOV_OVERRIDDEN child value",
      "env FAKE_JOV_PROBE second",
      "stdin line\\x0D\\x0Anul\\x00byte\\xFF\\x1A end",
  };
  std::vector<std::string> lines = lines_of(*recorded);
  // The one extra line is the child's working directory. It depends on where the tests are run, so
  // its tag is checked and the line is removed before the exact comparison.
  ASSERT_EQ(lines.size(), expected.size() + 1) << *recorded;
  EXPECT_EQ(lines.back().substr(0, 4), "cwd ");
  lines.pop_back();
  EXPECT_EQ(lines, expected);
}

TEST(TargetCommand, SettingAVariableAgainReplacesItInPlace) {
  TargetCommand command("tool");
  command.env("HOME", "a").env("HUX_HOME", "b").env("HOME", "c").env("Home", "d");
  using Env = std::vector<std::pair<std::string, std::string>>;
#ifdef _WIN32
  // Names are compared without regard to case here, so "Home" hits the existing entry: the value
  // becomes "d" while the position and the spelling "HOME" of the first setting stay.
  EXPECT_EQ(command.environment(), (Env{{"HOME", "d"}, {"HUX_HOME", "b"}}));
#else
  // "Home" is a different variable on this system and is appended; the second "HOME" still
  // replaces the value at the front.
  EXPECT_EQ(command.environment(), (Env{{"HOME", "c"}, {"HUX_HOME", "b"}, {"Home", "d"}}));
#endif
  EXPECT_FALSE(command.input().has_value());
  // Both calls append, so arguments given one at a time and as a list keep the order of the calls.
  command.arg("x").args({"y", "z"});
  EXPECT_EQ(command.arguments(), (std::vector<std::string>{"x", "y", "z"}));
}

TEST(TargetRun, ABareProgramNameIsSearchedOnThePath) {
  const std::string fixtures(platform::parent_path(fake_jov_path()));
  const std::optional<std::string> path = platform::env_raw("PATH");
#ifdef _WIN32
  const char list_separator = ';';
#else
  const char list_separator = ':';
#endif
  // The fixtures' directory goes in front, so a program of the same name elsewhere on PATH cannot
  // be found first; the old value is kept behind it.
  ScopedEnv search("PATH", fixtures + list_separator + path.value_or(""));
  const TargetOutput output = run_ok(TargetCommand("fake_jov").env("FAKE_JOV_STDOUT", "found"));
  EXPECT_EQ(output.stdout_bytes.view(), "found");
}

// A program that never started has no exit code, so run() itself must give the error instead of a
// TargetOutput with an invented status.
TEST(TargetRun, AProgramThatCannotStartIsAnError) {
  ScratchDir dir;
  auto output = TargetCommand(dir.file("no-such-program")).run();
  ASSERT_FALSE(output.ok());
  EXPECT_EQ(output.error().kind, platform::ErrorKind::not_found) << output.error().describe();
}

// ---------------------------------------------------------------- lookup

TEST(TargetLookup, TheCandidateLiesBesideTheCheckerOrAboveADepsDirectory) {
  const std::string exe(platform::executable_suffix);
  struct Case {
    const char* own;
    const char* expected;
  };
  // The file name is dropped, then one last directory if it is called exactly "deps". So
  // /b/target/debug/deps/checker-1a2b leads to /b/target/debug/jov, and of two nested deps
  // directories just the inner one goes. "Deps", "mydeps" and "deps.d" are ordinary directories
  // and stay.
  for (const Case& c :
       {Case{"/b/target/debug/deps/checker-1a2b", "/b/target/debug/jov"},
        Case{"/b/target/debug/checker", "/b/target/debug/jov"},
        Case{"/b/deps/deps/checker", "/b/deps/jov"}, Case{"/b/Deps/checker", "/b/Deps/jov"},
        Case{"/b/mydeps/checker", "/b/mydeps/jov"}, Case{"/b/deps.d/checker", "/b/deps.d/jov"}}) {
    EXPECT_EQ(candidate_beside(native(c.own), "jov"), native(c.expected) + exe) << c.own;
  }
}

// locate_target returns the value without testing that it exists or making it absolute. Those
// steps belong to TargetCommand::for_target, which the tests further down cover.
TEST(TargetLookup, TheLocationVariableIsTakenAsItStands) {
  ScopedEnv location("CHECK_TOOL_EXE_jov", "relative/not even there");
  EXPECT_EQ(locate_target("jov"), "relative/not even there");
}

TEST(TargetLookup, WithoutTheVariableTheToolBesideTheCheckerIsFound) {
  // This test program lies in the build's bin directory, beside jov.
  NoTargetVariables none;
  EXPECT_EQ(
      locate_target("jov"),
      platform::join_path(INTAKE_TEST_BIN_DIR, "jov" + std::string(platform::executable_suffix)));
}

TEST(TargetLookup, ADirectoryOrAMissingFileIsALookupErrorNamingThePath) {
  ScratchDir dir;
  // std::nullopt means that the variable is unset, which is not the same as empty: an empty value
  // counts as a wrapper with an empty program name. Unsetting it also keeps a wrapper configured
  // for the test run from changing the launch tested here.
  ScopedEnv no_wrapper(std::string(runner_variable()), std::nullopt);
  for (const std::string& path : {dir.path(), dir.file("missing.exe")}) {
    ScopedEnv location("CHECK_TOOL_EXE_jov", path);
    TargetLookup lookup = TargetCommand::for_target("jov");
    ASSERT_FALSE(lookup.ok());
    EXPECT_EQ(lookup.error().path, path);
    EXPECT_NE(lookup.error().describe().find(path), std::string::npos);
  }
}

// A file that Windows would not start by itself (no "MZ" header): under
// Wine a host program among them would start outside the home and the
// checker's pipes. On Windows the lookup refuses each before anything
// starts; elsewhere the system decides at the start, and the lookup takes
// them. Through a wrapper the tool's file is the wrapper's affair; the
// wrapper's own program, given as a path, is held to the same test.
TEST(TargetLookup, AFileWindowsWouldNotStartByItselfIsALookupError) {
  ScratchDir dir;
  const std::string variable(runner_variable());
  struct File {
    const char* name;
    std::string bytes;
  };
  // Strings with NUL bytes are given a length or a count, so they keep them. The last three
  // entries test the edges of the header check: no bytes at all, half of the signature, and the
  // right letters in the wrong case.
  const File files[] = {
      {"host-program.exe", std::string("\177ELF\2\1\1", 7) + std::string(9, '\0')},
      {"script.exe", "#!/bin/sh\necho escaped > \"$HOME/escaped\"\n"},
      {"batch.cmd", "@echo off\r\necho escaped\r\n"},
      {"empty.exe", ""},
      {"one-byte.exe", "M"},
      {"lower-case.exe", std::string("mz\x90\0", 4)},
  };
#ifdef _WIN32
  const bool refused = true;
#else
  const bool refused = false;
#endif
  for (const File& f : files) {
    SCOPED_TRACE(f.name);
    const std::string path = dir.file(f.name);
    ASSERT_TRUE(platform::write_file(path, f.bytes).ok());
    // Gives the owner execute permission, so that a missing permission cannot be the reason for a
    // refusal.
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
    ScopedEnv location("CHECK_TOOL_EXE_jov", path);
    {
      ScopedEnv no_wrapper(variable, std::nullopt);
      TargetLookup lookup = TargetCommand::for_target("jov");
      ASSERT_EQ(lookup.ok(), !refused) << (lookup.ok() ? lookup.value().program() : "");
      if (refused) {
        EXPECT_EQ(lookup.error().path, path);
        EXPECT_EQ(lookup.error().problem, TargetLookupError::Problem::not_a_program);
        EXPECT_EQ(lookup.error().describe(),
                  "no Windows executable at the target's path (the file does not begin with "
                  "\"MZ\"), so it is not started: " +
                      path);
      }
    }
    {
      // A wrapper by name: the tool's file is its argument, not checked.
      ScopedEnv wrapper(variable, "runner --flag");
      TargetLookup lookup = TargetCommand::for_target("jov");
      ASSERT_TRUE(lookup.ok()) << lookup.error().describe();
      EXPECT_EQ(lookup.value().program(), "runner");
    }
    {
      // The file as the wrapper's program, given as a path.
      ScopedEnv location_ok("CHECK_TOOL_EXE_jov", fake_jov_path());
      // The value is split at every space, so the scratch path must contain none, or the program
      // tested would be a piece of the path.
      ScopedEnv wrapper(variable, path + " --flag");
      TargetLookup lookup = TargetCommand::for_target("jov");
      ASSERT_EQ(lookup.ok(), !refused);
      if (refused) {
        EXPECT_EQ(lookup.error().path, path);
        EXPECT_EQ(lookup.error().problem, TargetLookupError::Problem::runner_not_a_program);
        EXPECT_EQ(lookup.error().describe(),
                  "the program of " + variable +
                      " is no Windows executable (the file does not begin with \"MZ\"), so it "
                      "is not started: " +
                      path);
      }
    }
  }
}

// The plain case: with no wrapper the command starts out with the tool as its program and nothing
// else, so whatever a check adds later is all the child gets on top of the inherited environment.
TEST(TargetLookup, ARegularFileIsLaunchedDirectlyWithoutAWrapper) {
  ScopedEnv no_wrapper(std::string(runner_variable()), std::nullopt);
  ScopedEnv location("CHECK_TOOL_EXE_jov", fake_jov_path());
  TargetLookup lookup = TargetCommand::for_target("jov");
  ASSERT_TRUE(lookup.ok()) << lookup.error().describe();
  EXPECT_EQ(lookup.value().program(), fake_jov_path());
  EXPECT_TRUE(lookup.value().arguments().empty());
  EXPECT_TRUE(lookup.value().environment().empty());
  EXPECT_FALSE(lookup.value().input().has_value());
}

TEST(TargetLookup, ARelativeLocationStartsExactlyTheFileThatWasChecked) {
  // Another program of the same name lies where a search would look: the
  // reference jov in the build's bin directory, which is on PATH and is the
  // directory of this test program.
  ScratchDir dir;
  const std::string exe(platform::executable_suffix);
  ASSERT_TRUE(platform::create_directory(dir.file("sub")).ok());
  // The fake is copied under the tool's own name, so a search by name has two programs to confuse:
  // this copy and the reference jov that is put first on PATH below.
  std::filesystem::copy_file(fake_jov_path(), dir.file("jov" + exe));
  std::filesystem::copy_file(fake_jov_path(), platform::join_path(dir.file("sub"), "jov" + exe));
#ifdef _WIN32
  const char list_separator = ';';
#else
  const char list_separator = ':';
#endif
  ScopedEnv search("PATH", INTAKE_TEST_BIN_DIR + std::string(1, list_separator) +
                               platform::env_raw("PATH").value_or(""));
  // Declared after the scratch directory, so it is destroyed first and the process has left the
  // directory before that object goes away.
  ScopedCurrentDir cwd(dir.path());
  auto here = platform::current_directory();
  ASSERT_TRUE(here.ok());

  // The bare name is the critical one: passed on unchanged, it would be searched for on PATH and
  // could start the reference jov. The other two contain a directory but would still depend on the
  // current directory at the start.
  for (const std::string& given : {"jov" + exe, native("./jov") + exe, native("sub/jov") + exe}) {
    SCOPED_TRACE(given);
    ScopedEnv location("CHECK_TOOL_EXE_jov", given);
    const std::string checked = platform::join_path(*here, given);
    {
      ScopedEnv no_wrapper(std::string(runner_variable()), std::nullopt);
      TargetLookup lookup = TargetCommand::for_target("jov");
      ASSERT_TRUE(lookup.ok()) << lookup.error().describe();
      EXPECT_TRUE(platform::is_absolute_path(lookup.value().program())) << lookup.value().program();
      // Compares the identity of the files rather than their spelling, since the resolved path may
      // be written differently, for example without the "./".
      EXPECT_TRUE(std::filesystem::equivalent(lookup.value().program(), checked));
      // Being absolute and equivalent is not yet proof of what runs; the text asked of the fake
      // shows that the copy was really started.
      const TargetOutput output = run_ok(lookup.value().env("FAKE_JOV_STDOUT", "the copy"));
      EXPECT_EQ(output.stdout_bytes.view(), "the copy") << output.stderr_bytes.view();
    }
    // The wrapper is given the same resolved path.
    const std::string record = dir.file("record.txt");
    ScopedEnv wrapper(std::string(runner_variable()), fake_jov_path());
    TargetLookup lookup = TargetCommand::for_target("jov");
    ASSERT_TRUE(lookup.ok()) << lookup.error().describe();
    EXPECT_EQ(lookup.value().program(), fake_jov_path());
    ASSERT_EQ(lookup.value().arguments().size(), 1u);
    EXPECT_TRUE(std::filesystem::equivalent(lookup.value().arguments()[0], checked));
    run_ok(lookup.value().env("FAKE_JOV_RECORD", record));
    auto recorded = platform::read_file(record);
    ASSERT_TRUE(recorded.ok());
    // The path is escaped the way the record escapes it, because a Windows path contains
    // backslashes. at(0) throws on an empty record, which GoogleTest reports as a failure, where
    // [0] would be undefined.
    EXPECT_EQ(lines_of(*recorded).at(0), "arg " + record_escape(lookup.value().arguments()[0]));
  }
}

TEST(TargetLookup, ACheckerInADepsDirectoryFindsTheToolInItsParent) {
  // A copy of a checker-like program, so that its own path is the one the
  // test chose (a link would report its target's path).
  ScratchDir dir;
  const std::string exe(platform::executable_suffix);
  const std::string deps = dir.file("deps");
  ASSERT_TRUE(platform::create_directory(deps).ok());
  const std::string in_deps = platform::join_path(deps, "lookup_probe" + exe);
  const std::string beside = dir.file("lookup_probe" + exe);
  std::filesystem::copy_file(fixture_path("lookup_probe"), in_deps);
  std::filesystem::copy_file(fixture_path("lookup_probe"), beside);
  // The probes inherit this process's environment, so removing the variables here removes them for
  // the children too and forces the search beside the program.
  NoTargetVariables none;

  // Must run before the jov entry is created below, since it needs a lookup that finds nothing.
  // The probe reports that with exit code 3 and the message on its error stream.
  const TargetOutput missing = run_ok(TargetCommand(in_deps));
  EXPECT_EQ(missing.exit_code, 3u) << missing.stdout_bytes.view();
  EXPECT_NE(
      missing.stderr_bytes.view().find("`CHECK_TOOL_EXE_jov` is unset\nhelp: if this is running"),
      std::string::npos)
      << missing.stderr_bytes.view();

  // Any kind of entry will do at this point; the launch checks it later.
  ASSERT_TRUE(platform::create_directory(dir.file("jov" + exe)).ok());
  // Both probes must print the same path: the one in deps goes up one directory, the other looks
  // in its own.
  for (const std::string& probe : {in_deps, beside}) {
    const TargetOutput found = run_ok(TargetCommand(probe));
    EXPECT_EQ(found.exit_code, 0u) << found.stderr_bytes.view();
    EXPECT_EQ(found.stdout_bytes.view(), dir.file("jov" + exe)) << probe;
  }
}

// Runs the lookup of a tool nobody provides and gives its failure.
harness::CheckFailure failed_lookup(std::string_view name) {
  try {
    locate_target(name);
  } catch (const harness::CheckFailure& failure) {
    return failure;
  }
  // Reached when locate_target returned instead of throwing. The test is marked as failed, and the
  // empty failure lets the caller's comparisons go on without a special case.
  ADD_FAILURE() << "the lookup of " << name << " did not fail";
  return harness::CheckFailure("", {});
}

TEST(TargetLookup, NoCandidateFailsTheCheckWithTheUnitTestHint) {
  // With no location variable left there are no names to offer, so the message falls back to the
  // hint about unit tests.
  NoTargetVariables none;
  const harness::CheckFailure failure = failed_lookup("nothing_here");
  EXPECT_EQ(failure.message(),
            "`CHECK_TOOL_EXE_nothing_here` is unset\n"
            "help: if this is running within a unit test, move it to an integration test to gain "
            "access to `CHECK_TOOL_EXE_nothing_here`");
  // Raised by the lookup itself, not by its caller.
  EXPECT_NE(failure.where().file.find("target_lookup.cpp"), std::string::npos)
      << failure.where().file;
}

TEST(TargetLookup, NoCandidateListsTheNamesOtherLocationVariablesOffer) {
  NoTargetVariables none;
  {
    ScopedEnv alpha("CHECK_TOOL_EXE_alpha", "/x");
    EXPECT_EQ(failed_lookup("nothing_here").message(),
              "`CHECK_TOOL_EXE_nothing_here` is unset\n"
              "help: available binary names are \"alpha\"");
  }
  ScopedEnv alpha("CHECK_TOOL_EXE_alpha", "/x");
  // The value is empty on purpose: a variable counts as offering its name as soon as it is set.
  ScopedEnv beta("CHECK_TOOL_EXE_beta-2", "");
  const std::string message = failed_lookup("nothing_here").message();
  // The names come in the order of the process environment, which setting variables does not fix,
  // so both orders are accepted. The next test passes its own list and can demand one order.
  const bool either_order = message ==
                                "`CHECK_TOOL_EXE_nothing_here` is unset\n"
                                "help: available binary names are \"alpha\", \"beta-2\"" ||
                            message ==
                                "`CHECK_TOOL_EXE_nothing_here` is unset\n"
                                "help: available binary names are \"beta-2\", \"alpha\"";
  EXPECT_TRUE(either_order) << message;
}

TEST(TargetLookup, TheHintKeepsTheEnvironmentsOrderAndSpelling) {
  // The prefix is cut off and the rest listed as it is, so "CHECK_TOOL_EXE_" alone yields an empty
  // name. PATH and the XCHECK_ entry do not begin with the prefix. The lower-case entry matches on
  // Windows, where variable names ignore case, and keeps its lower-case name.
  const std::vector<std::pair<std::string, std::string>> env = {{"PATH", "/bin"},
                                                                {"CHECK_TOOL_EXE_zeta", "/z"},
                                                                {"CHECK_TOOL_EXE_", "/e"},
                                                                {"check_tool_exe_low", "/l"},
                                                                {"CHECK_TOOL_EXE_alpha", "/a"},
                                                                {"XCHECK_TOOL_EXE_no", "/n"}};
#ifdef _WIN32
  const char* names = "\"zeta\", \"\", \"low\", \"alpha\"";
#else
  const char* names = "\"zeta\", \"\", \"alpha\"";
#endif
  EXPECT_EQ(
      lookup_failure_message("jov", env),
      std::string("`CHECK_TOOL_EXE_jov` is unset\nhelp: available binary names are ") + names);
}

// ---------------------------------------------------------------- wrapper

TEST(LauncherWrapper, SplitsAtEverySingleSpaceWithoutQuoting) {
  using Words = std::vector<std::string>;
  // Every space separates, so n spaces give n + 1 words: "a  b" has an empty word in the middle
  // and " a " one at each end. An empty value still gives one empty word, so there is always a
  // first word to use as the program.
  EXPECT_EQ(split_runner("runner --flag"), (Words{"runner", "--flag"}));
  EXPECT_EQ(split_runner("wine"), (Words{"wine"}));
  EXPECT_EQ(split_runner("a  b"), (Words{"a", "", "b"}));
  EXPECT_EQ(split_runner(" a "), (Words{"", "a", ""}));
  EXPECT_EQ(split_runner("\"x y\""), (Words{"\"x", "y\""}));
  EXPECT_EQ(split_runner(""), (Words{""}));
}

TEST(LauncherWrapper, TheWrapperRunsTheToolWithItsOwnArgumentsFirst) {
  ScopedEnv location("CHECK_TOOL_EXE_jov", fake_jov_path());
  ScopedEnv wrapper(std::string(runner_variable()), "runner --flag");
  TargetLookup lookup = TargetCommand::for_target("jov");
  ASSERT_TRUE(lookup.ok());
  TargetCommand& command = lookup.value();
  // Added after the lookup, which has already put the wrapper's flags and the tool's path into the
  // argument list. That order makes the wrapper see its own flags first, then the tool, then the
  // tool's arguments.
  command.args({"new-alarm", "test-id"});
  EXPECT_EQ(command.program(), "runner");
  EXPECT_EQ(command.arguments(),
            (std::vector<std::string>{"--flag", fake_jov_path(), "new-alarm", "test-id"}));
}

TEST(LauncherWrapper, AWrapperReallyStartsInFrontOfTheTool) {
  // The fake stands in for the wrapper too: it records what it was given.
  ScratchDir dir;
  const std::string record = dir.file("record.txt");
  ScopedEnv location("CHECK_TOOL_EXE_jov", fake_jov_path());
  ScopedEnv wrapper(std::string(runner_variable()), fake_jov_path() + " --flag");
  TargetLookup lookup = TargetCommand::for_target("jov");
  ASSERT_TRUE(lookup.ok());
  const TargetOutput output =
      run_ok(lookup.value().arg("new-alarm").env("FAKE_JOV_RECORD", record));
  EXPECT_EQ(output.exit_code, 0u);
  auto recorded = platform::read_file(record);
  ASSERT_TRUE(recorded.ok());
  const std::vector<std::string> lines = lines_of(*recorded);
  // Fatal, because the lines below index the vector up to 2.
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines[0], "arg --flag");
  EXPECT_EQ(lines[2], "arg new-alarm");
  EXPECT_EQ(lines[1], "arg " + record_escape(fake_jov_path()));
}

#ifndef _WIN32
TEST(LauncherWrapper, AValueThatIsNotTextMeansNoWrapper) {
  ScopedEnv location("CHECK_TOOL_EXE_jov", fake_jov_path());
  // The byte FF never occurs in UTF-8, so the value cannot be read as text and the tool is
  // launched directly. The test is limited to POSIX systems, where a variable can hold arbitrary
  // bytes.
  ScopedEnv wrapper(std::string(runner_variable()), "runner\xFF");
  TargetLookup lookup = TargetCommand::for_target("jov");
  ASSERT_TRUE(lookup.ok());
  EXPECT_EQ(lookup.value().program(), fake_jov_path());
  EXPECT_TRUE(lookup.value().arguments().empty());
}
#endif

TEST(LauncherWrapper, AStartFailureNamesTheProgramAndWhereItCameFrom) {
  ScratchDir dir;
  const std::string variable(runner_variable());
  // Bytes that no system starts as a program, under a name that says
  // Windows and under one that does not.
  for (const char* name : {"jov.exe", "jov.bin"}) {
    // The content begins with "MZ", so the Windows lookup accepts it and the failure comes at the
    // start, as this test needs. The 18 bytes are the four of the header, the thirteen of the text
    // and the literal's closing NUL.
    ASSERT_TRUE(
        platform::write_file(dir.file(name), std::string("MZ\x90\0not a program", 18)).ok());
    std::filesystem::permissions(dir.file(name), std::filesystem::perms::owner_all);
  }
  struct Case {
    std::optional<std::string> wrapper;
    std::string tool;
    std::string named;  // in the message
    bool from_wrapper;
    bool hint;
  };
  // An empty executable suffix serves as the sign of a system that does not run .exe files by
  // itself, where the hint about a wrapper is due.
  const bool posix = platform::executable_suffix.empty();
  // The first wrapper is set but empty, so its program is the empty name shown between the
  // backquotes. The hint is expected just for the .exe file started without a wrapper on a POSIX
  // system: not for the .bin file, and not when a wrapper is already set.
  const Case cases[] = {
      {"", fake_jov_path(), "cannot start `` (the program of " + variable + ")", true, false},
      {"no-such-launcher-here --flag", fake_jov_path(),
       "cannot start `no-such-launcher-here` (the program of " + variable + ")", true, false},
      {std::nullopt, dir.file("jov.exe"), "cannot start `" + dir.file("jov.exe") + "`", false,
       posix},
      {std::nullopt, dir.file("jov.bin"), "cannot start `" + dir.file("jov.bin") + "`", false,
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.wrapper.value_or("no wrapper") + ", " + c.tool);
    ScopedEnv location("CHECK_TOOL_EXE_jov", c.tool);
    ScopedEnv wrapper(variable, c.wrapper);
    TargetLookup lookup = TargetCommand::for_target("jov");
    // The lookup succeeds in all four cases, because a wrapper given by name is not examined and
    // both files begin with "MZ". The error under test therefore comes from run().
    ASSERT_TRUE(lookup.ok()) << lookup.error().describe();
    auto ran = lookup.value().run();
    ASSERT_FALSE(ran.ok());
    const std::string text = ran.error().describe();
    EXPECT_NE(text.find(c.named), std::string::npos) << text;
    // The variable may appear for two reasons, as the source of the failing program or inside the
    // hint. In the remaining cases it must be absent, so that the message does not blame a wrapper
    // nobody set.
    EXPECT_EQ(text.find(variable) != std::string::npos, c.from_wrapper || c.hint) << text;
    EXPECT_EQ(text.find(variable + "=wine") != std::string::npos, c.hint) << text;
    // The system's text names the file, with no insert sequence left in
    // it ("Bad EXE format for %1.").
    EXPECT_EQ(text.find('%'), std::string::npos) << text;
#ifdef _WIN32
    if (!c.from_wrapper) {
      const std::string after = text.substr(text.find(c.named) + c.named.size());
      EXPECT_NE(after.find(c.tool), std::string::npos) << text;
    }
#endif
  }
}

TEST(LauncherWrapper, TheVariableIsNamedAfterTheTargetTriple) {
  const std::string_view name = runner_variable();
  EXPECT_EQ(name.substr(0, 13), "CHECK_TARGET_");
  EXPECT_EQ(name.substr(name.size() - 7), "_RUNNER");
  // The dashes of the triple become underscores and its letters upper case: x86_64-w64-mingw32
  // turns into X86_64_W64_MINGW32 between the prefix and "_RUNNER".
  EXPECT_EQ(name.find('-'), std::string_view::npos);
#ifdef _WIN32
  EXPECT_EQ(name, "CHECK_TARGET_X86_64_W64_MINGW32_RUNNER");
#endif
}

}  // namespace
}  // namespace checks
