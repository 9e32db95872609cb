/*
 * Checks that the shell command offered for a failed check makes the same launch again. A
 * LaunchRecord is run directly through TargetCommand and then by a real shell from the generated
 * text, and exit status, error output and the fake tool's record are compared. Both runs write the
 * same record file, which ran_from reads and removes, so they have to follow one another. The
 * other tests look at the command text and the block around it; one also runs the text to see that
 * the caller's HOME is left alone.
 */
#include "checks/repeat_launch.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "checks/target_launch.h"
#include "platform/env.h"
#include "platform/fs.h"
#include "scratch_dir.h"
#include "tests/support/built_programs.h"
#include "tests/support/process_state.h"

namespace checks {
namespace {

using test_support::fake_jov_path;
using test_support::ScopedCurrentDir;
using test_support::ScratchDir;

// Outside a template, the branch of an `if constexpr` that is not taken is still checked by the
// compiler, so the code for both shells has to compile on each platform.
constexpr bool windows = platform::path_separator == '\\';

struct Ran {
  // Stays 0 if the launch itself failed, for which ran_from has by then recorded a test failure.
  std::uint32_t status = 0;
  std::string err;
  std::string record;
};

Ran ran_from(const TargetCommand& command, const std::string& record_file) {
  auto output = command.run();
  EXPECT_TRUE(output.ok()) << output.error().describe();
  Ran ran;
  if (!output.ok()) return ran;
  ran.status = output->exit_code;
  ran.err = std::string(output->stderr_bytes.view());
  auto record = platform::read_file(record_file);
  EXPECT_TRUE(record.ok()) << "no record: " << ran.err;
  if (record.ok()) ran.record = *record;
  // Removed so that the next run cannot be judged by this record: if it writes none, the read
  // above fails.
  platform::remove_tree(record_file);
  return ran;
}

// The launch made directly, from its working directory, the way the check
// makes it.
Ran launched(const LaunchRecord& launch, const std::string& record_file) {
  // The child inherits this directory, so the guard has to live until ran_from has returned.
  const ScopedCurrentDir in(launch.directory);
  TargetCommand command(launch.program);
  command.args(launch.arguments);
  for (const auto& [name, value] : launch.environment) command.env(name, value);
  // An input that is present but empty is still passed on; only an absent one is left out.
  if (launch.input) command.stdin_bytes(*launch.input);
  return ran_from(command, record_file);
}

// The same launch, repeated by the shell from the block's command, from
// another directory.
Ran repeated(const LaunchRecord& launch, const ScratchDir& scratch,
             const std::string& record_file) {
  if constexpr (windows) {
    // The cmd form reads its input from a file, which must exist before the command runs, while
    // the sh form carries the bytes in its own text.
    const std::string input_file = scratch.file("input.bin");
    if (launch.input) {
      EXPECT_TRUE(platform::write_file(input_file, *launch.input).ok());
    }
    const std::optional<std::string> line = windows_cmd_command(launch, input_file);
    EXPECT_TRUE(line.has_value());
    if (!line) return {};
    const std::string script = scratch.file("repeat.cmd");
    // A batch file is read in the console's code page; typed or pasted
    // into a console, the line arrives as Unicode.
    EXPECT_TRUE(platform::write_file(script, "@chcp 65001 >NUL\r\n@" + *line + "\r\n").ok());
    TargetCommand shell(platform::env_text("COMSPEC").value_or("cmd.exe"));
    // `/d` keeps AutoRun commands from the registry out of the run, and `/c` ends the shell after
    // the script.
    shell.args({"/d", "/c", script});
    return ran_from(shell, record_file);
  } else {
    TargetCommand shell("sh");
    shell.args({"-c", posix_sh_command(launch)});
    return ran_from(shell, record_file);
  }
}

// Words that shells take apart or expand, and bytes that are not text.
LaunchRecord odd_launch(const ScratchDir& scratch, const std::string& record_file) {
  LaunchRecord launch;
  launch.program = fake_jov_path();
  if constexpr (windows) {
    // cmd is given no double quote, percent sign or control character.
    // Letters beyond ASCII are left out here: Wine's cmd reads a batch file
    // in the console's code page whatever chcp says.
    launch.arguments = {"new-alarm",
                        "C:/Program Files/Git/gsd-plan-phase 19",
                        "",
                        "a & b | c",
                        "<in> ^caret^ (p)",
                        "bang!",
                        "it's",
                        "trailing\\",
                        "C:\\my dir\\",
                        "-"};
  } else {
    // Left unquoted, the empty word would vanish, `*` could turn into file names, `$(id)` would be
    // run and the newline would end the command. The bytes FF FE show that words are passed on
    // even when they are not UTF-8.
    launch.arguments = {"new-alarm",
                        "C:/Program Files/Git/gsd-plan-phase 19",
                        "",
                        "it's 'quoted'",
                        "$HOME `id` $(id)",
                        "a\nb\tc",
                        "back\\slash\\",
                        "*",
                        "\xFF\xFE not text",
                        "-",
                        "\"double\""};
  }
  // An apostrophe ends a single-quoted word in sh, so this value breaks the command unless the
  // quoting allows for it.
  const std::string home = platform::join_path(scratch.path(), "home of it's own");
  launch.environment = {{"HOME", home},
                        {"USERPROFILE", home},
                        {"HUX_HOME", home + platform::path_separator + "hux"},
                        {"FAKE_JOV_RECORD", record_file},
                        {"FAKE_JOV_RECORD_ENV", "FAKE_JOV_ODD"},
                        {"FAKE_JOV_ODD", windows ? "it's & <odd>" : "it's $HOME & `odd`"},
                        {"FAKE_JOV_EXIT", "7"},
                        {"FAKE_JOV_STDERR", "failed the same way\\n"}};
  // The length of 32 keeps the NUL byte, at which a plain C string would end. `%d` and the
  // backslash before `n` would be acted on by printf if they reached its format unescaped.
  launch.input = std::string("line\r\nnul\0byte\xFF %d 100% \\n it's\n", 32);
  launch.directory = platform::join_path(scratch.path(), "work dir & more");
  EXPECT_TRUE(platform::create_directory(launch.directory).ok());
  return launch;
}

TEST(RepeatLaunch, TheShellCommandRepeatsTheLaunchByteForByte) {
  ScratchDir scratch;
  const std::string record_file = scratch.file("record.txt");
  LaunchRecord launch = odd_launch(scratch, record_file);
  for (const bool with_input : {true, false}) {
    // The second round goes without input, so the launch that reads the null device is repeated as
    // well.
    if (!with_input) launch.input.reset();
    const Ran original = launched(launch, record_file);
    // FAKE_JOV_EXIT asks for 7. Two runs that never started would both show 0 and agree.
    ASSERT_EQ(original.status, 7u) << original.err;
    // The record shows arguments, variables, input and directory.
    ASSERT_NE(original.record.find("cwd "), std::string::npos) << original.record;
    // Makes sure that the record reflects the input at all; otherwise equal records would say
    // nothing about it.
    EXPECT_EQ(original.record.find("\nstdin line") != std::string::npos, with_input)
        << original.record;
    const Ran again = repeated(launch, scratch, record_file);
    EXPECT_EQ(again.status, original.status) << again.err;
    EXPECT_EQ(again.err, original.err);
    EXPECT_EQ(again.record, original.record) << "input: " << with_input;
  }
}

TEST(RepeatLaunch, TheShellFormLeavesTheCallersEnvironmentAsItIs) {
  LaunchRecord launch;
  launch.program = "true";
  // `odd-name` is not a valid variable name in sh and cannot be assigned in front of a command, so
  // the launch goes through `env`. Without it the plain assignment form is used.
  launch.environment = {{"HOME", "/elsewhere"}, {"odd-name", "v"}};
  launch.directory = "/";
  const std::string command = posix_sh_command(launch);
  EXPECT_EQ(command, "(cd '/' && env 'HOME=/elsewhere' 'odd-name=v' 'true' </dev/null)");
  launch.environment.pop_back();
  launch.input = "x";
  EXPECT_EQ(posix_sh_command(launch), "(cd '/' && printf 'x' | HOME='/elsewhere' 'true')");
  if constexpr (!windows) {
    // Run by a real shell that prints its own HOME afterwards.
    TargetCommand shell("sh");
    // printf runs after the closing parenthesis. The parentheses make a subshell, so neither its
    // `cd` nor its HOME reaches the shell around it, which keeps `/mine`.
    shell.args({"-c", posix_sh_command(launch) + "; printf %s \"$HOME\""}).env("HOME", "/mine");
    auto output = shell.run();
    ASSERT_TRUE(output.ok());
    EXPECT_EQ(output->stdout_bytes.view(), "/mine");
  }
}

TEST(RepeatLaunch, CmdIsGivenNoWordItWouldChange) {
  LaunchRecord launch;
  launch.program = "C:\\tools\\jov.exe";
  launch.directory = "C:\\work";
  launch.environment = {{"HOME", "C:\\h"}};
  launch.arguments = {"plain", "trailing\\"};
  // The carets hide `&&` and `<` from the cmd that reads the line, so the inner cmd acts on them,
  // and directory and variables change only there. The last backslash is doubled because a single
  // one would escape the closing quote when the program splits its arguments.
  EXPECT_EQ(windows_cmd_command(launch, "C:\\in"),
            "cmd /d /v:off /c cd /d \"C:\\work\" ^&^& set \"HOME=C:\\h\" ^&^& "
            "\"C:\\tools\\jov.exe\" \"plain\" \"trailing\\\\\" ^<NUL");
  // A quote would end the quoted word, a percent sign can start an expansion even within quotes,
  // and a line break ends the command. Each is tried in an argument, a value and the directory, as
  // all three go into the line.
  for (const std::string bad : {"a\"b", "100%", "%PATH%", "a\nb", "a\rb", "tab\t"}) {
    LaunchRecord in_argument = launch;
    in_argument.arguments.push_back(bad);
    EXPECT_EQ(windows_cmd_command(in_argument, "C:\\in"), std::nullopt) << bad;
    LaunchRecord in_value = launch;
    in_value.environment.emplace_back("X", bad);
    EXPECT_EQ(windows_cmd_command(in_value, "C:\\in"), std::nullopt) << bad;
    LaunchRecord in_directory = launch;
    in_directory.directory += bad;
    EXPECT_EQ(windows_cmd_command(in_directory, "C:\\in"), std::nullopt) << bad;
  }
}

TEST(RepeatLaunch, TheBlockNamesTheHomeTheCommandAndTheRemoval) {
  LaunchRecord launch;
  launch.program = windows ? "C:\\jov.exe" : "/bin/jov";
  launch.directory = windows ? "C:\\w" : "/w";
  launch.input = "in";
  const std::string home = windows ? "C:\\t\\.tmpAbc123" : "/t/.tmpAbc123";
  launch.environment = {{"HOME", home}};
  const std::string block = kept_home_block("some_check", home, &launch);
  EXPECT_EQ(
      block.rfind("note: the home of the failed check `some_check` is kept: " + home + "\n", 0), 0u)
      << block;
  if constexpr (windows) {
    // The command stands on a line of its own behind four spaces, so it can be copied whole.
    EXPECT_NE(block.find("\n    " + *windows_cmd_command(launch, home + ".stdin") + "\n"),
              std::string::npos)
        << block;
    EXPECT_NE(block.find("its standard input is in " + home + ".stdin\n"), std::string::npos);
    // The input file lies beside the home and not in it, so removing the home alone would leave
    // it.
    EXPECT_NE(block.find("rmdir /s /q \"" + home + "\" & del \"" + home + ".stdin\"\n"),
              std::string::npos)
        << block;
  } else {
    EXPECT_NE(block.find("\n    " + posix_sh_command(launch) + "\n"), std::string::npos) << block;
    EXPECT_NE(block.find("rm -rf -- '" + home + "'\n"), std::string::npos) << block;
  }
  EXPECT_EQ(block.back(), '\n');
  // A null record stands for a check that made no launch, and the block has to say so.
  const std::string none = kept_home_block("some_check", home, nullptr);
  EXPECT_NE(none.find("no launch of the tool was made in it\n"), std::string::npos) << none;
}

}  // namespace
}  // namespace checks
