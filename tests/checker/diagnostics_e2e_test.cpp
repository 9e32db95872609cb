// The checker's own diagnostics on standard error, beside a report whose
// bytes they never change: the warning for a tool variable that was plainly
// meant for CHECK_TOOL_EXE_jov, and the kept home of a failed check with
// the command that repeats its launch, run here by a real shell. The
// checker runs as a child process with a temporary directory of the
// test's own, so that a home kept or left behind shows.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <regex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "checks/location_warning.h"
#include "platform/env.h"
#include "platform/fs.h"
#include "tests/support/checker_e2e.h"
#include "tests/support/text_lines.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;

constexpr bool windows = platform::path_separator == '\\';
const std::string kSuffix(platform::executable_suffix);

// The report of a run on one worker without what differs from run to run.
std::string timeless(const std::string& report) {
  const std::string text =
      std::regex_replace(report, std::regex(R"(finished in [0-9]+\.[0-9]+s)"), "finished in T");
  return std::regex_replace(text, std::regex(R"(' \([0-9]+\) panicked)"), "' (ID) panicked");
}

// One kept-home block of standard error.
struct KeptHome {
  std::string check;
  std::string home;
  std::string command;  // empty when the block gives none
};

std::vector<KeptHome> kept_homes(const std::string& err) {
  std::vector<KeptHome> blocks;
  const std::regex head("note: the home of the failed check `([a-z_]+)` is kept: (.*)");
  for (const std::string& line : test_support::lines_of(err)) {
    std::smatch m;
    if (std::regex_match(line, m, head)) {
      blocks.push_back({m[1].str(), m[2].str(), {}});
    } else if (!blocks.empty() && line.rfind("    ", 0) == 0) {
      blocks.back().command = line.substr(4);
    }
  }
  std::sort(blocks.begin(), blocks.end(),
            [](const KeptHome& a, const KeptHome& b) { return a.check < b.check; });
  return blocks;
}

class DiagnosticsE2eTest : public CheckerE2eTest {
 protected:
  DiagnosticsE2eTest() : CheckerE2eTest("intake-diag-") {}

  // A copy of the checker in `dir`, with the fake as the jov beside it
  // when `with_tool`.
  std::string checker_in(const std::string& dir, bool with_tool) const {
    const std::string copy = checker_copy_in(root_ / dir);
    if (with_tool) fs::copy_file(fake_jov_path(), root_ / dir / ("jov" + kSuffix));
    return copy;
  }

  // The block's command run by the shell it was written for, with the
  // environment the checker had.
  CheckerRun repeat(const std::string& line, const Overrides& overrides) const {
    if constexpr (windows) {
      const std::string script = (root_ / "repeat.cmd").string();
      EXPECT_TRUE(platform::write_file(script, "@" + line + "\r\n").ok());
      return run(platform::env_text("COMSPEC").value_or("cmd.exe"), {"/d", "/c", script},
                 overrides);
    } else {
      return run("sh", {"-c", line}, overrides);
    }
  }

  std::string record_of(const std::string& home) const {
    auto text = platform::read_file(
        platform::join_path(records(), std::string(platform::file_name(home)) + ".txt"));
    EXPECT_TRUE(text.ok()) << home;
    return text.ok() ? *text : std::string();
  }
};

// The fake as a tool that accepts every body: the positional check fails,
// the other two pass.
const Overrides kAcceptAll = {{"FAKE_JOV_STDERR", "NEW-ALARM-SCHEDULED"}, {"CHECK_THREADS", "1"}};

TEST_F(DiagnosticsE2eTest, AMisspeltToolVariableIsCalledOutOnceAndTheReportStaysAsItIs) {
  const std::string checker = checker_in("beside", true);
  const std::string beside = (root_ / "beside" / ("jov" + kSuffix)).string();
  const CheckerRun plain = run(checker, {}, kAcceptAll);
  ASSERT_EQ(plain.status, 101u) << plain.out << plain.err;
  ASSERT_EQ(plain.err, "");

  struct Case {
    std::string name;
    bool is_the_variable;  // the name denotes CHECK_TOOL_EXE_jov itself here
  };
  const std::vector<Case> cases = {
      {"CHECK_TOOL_EXE_JOV", windows}, {"check_tool_exe_jov", windows},   {"CHECK_TOOL_EXE", false},
      {"CHECK_TOOL_jov", false},       {"CHECK_TOOL_EXE_jov.exe", false}, {"Check_Tool_Jov", false},
      {"CHECK_TOOL_EXE_other", false},
  };
  // The variable names the reference jov, which passes every check: a run
  // that read it would pass.
  for (const Case& c : cases) {
    Overrides env = kAcceptAll;
    env.emplace_back(c.name, bin_file("jov"));
    const CheckerRun got = run(checker, {}, env);
    if (c.is_the_variable) {
      EXPECT_EQ(got.status, 0u) << c.name << "\n" << got.out << got.err;
      EXPECT_EQ(got.err, "") << c.name;
      continue;
    }
    EXPECT_EQ(got.err, checks::misspelt_location_warning("jov", {c.name}, beside)) << c.name;
    EXPECT_EQ(got.status, plain.status) << c.name;
    EXPECT_EQ(timeless(got.out), timeless(plain.out)) << c.name;
  }

  // Several on one line; none when the variable itself is set.
  Overrides several = kAcceptAll;
  several.insert(several.end(), {{"CHECK_TOOL_jov", "1"}, {"CHECK_TOOL_EXE", "2"}});
  const CheckerRun both = run(checker, {}, several);
  EXPECT_EQ(std::count(both.err.begin(), both.err.end(), '\n'), 1) << both.err;
  EXPECT_NE(both.err.find("`CHECK_TOOL_jov`"), std::string::npos) << both.err;
  EXPECT_NE(both.err.find("`CHECK_TOOL_EXE`"), std::string::npos) << both.err;
  several.emplace_back("CHECK_TOOL_EXE_jov", fake_jov_path());
  EXPECT_EQ(run(checker, {}, several).err, "");

  // Without a run there is nothing to warn about.
  const Overrides misspelt = {{"CHECK_TOOL_jov", bin_file("jov")}, {"CHECK_BOOTSTRAP", "1"}};
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--list"},
        {"--help"},
        {"-Z", "unstable-options", "--format", "json", "--list"}}) {
    const CheckerRun got = run(checker, args, misspelt);
    EXPECT_EQ(got.status, 0u) << args.back();
    EXPECT_EQ(got.err, "") << args.back();
  }
  const CheckerRun bad = run(checker, {"--no-such-option"}, misspelt);
  EXPECT_NE(bad.status, 0u);
  EXPECT_EQ(bad.err.find("CHECK_TOOL_jov"), std::string::npos) << bad.err;

  // No tool beside the checker either: the warning says so, and every check
  // fails on the lookup as before.
  const std::string solo = checker_in("solo", false);
  const CheckerRun lost = run(solo, {}, misspelt);
  EXPECT_EQ(lost.err, checks::misspelt_location_warning("jov", {"CHECK_TOOL_jov"}, std::nullopt));
  EXPECT_EQ(lost.status, 101u);
  EXPECT_NE(lost.out.find("`CHECK_TOOL_EXE_jov` is unset"), std::string::npos) << lost.out;
  EXPECT_TRUE(temp_entries().empty());
}

TEST_F(DiagnosticsE2eTest, OnlyAValueThatIsNotEmptyOrZeroKeepsHomes) {
  Overrides script = kAcceptAll;
  script.emplace_back("CHECK_TOOL_EXE_jov", fake_jov_path());
  const CheckerRun plain = run(checker_path(), {}, script);
  for (const std::optional<std::string>& value :
       {std::optional<std::string>(), std::optional<std::string>(""),
        std::optional<std::string>("0")}) {
    Overrides env = script;
    if (value) env.emplace_back("CHECK_KEEP_HOMES", *value);
    const CheckerRun got = run(checker_path(), {}, env);
    EXPECT_EQ(got.status, 101u);
    EXPECT_EQ(got.err, "") << (value ? "[" + *value + "]" : "unset");
    EXPECT_TRUE(temp_entries().empty()) << (value ? "[" + *value + "]" : "unset");
  }
  for (const std::string value : {"1", "yes", "00"}) {
    Overrides env = script;
    env.emplace_back("CHECK_KEEP_HOMES", value);
    const CheckerRun got = run(checker_path(), {}, env);
    EXPECT_EQ(got.status, plain.status) << value;
    EXPECT_EQ(timeless(got.out), timeless(plain.out)) << value;
    const std::vector<KeptHome> blocks = kept_homes(got.err);
    ASSERT_EQ(blocks.size(), 1u) << value << "\n" << got.err;
    EXPECT_EQ(blocks[0].check, "positional_mangled_body_rejected");
    EXPECT_EQ(temp_entries(),
              std::vector<std::string>{std::string(platform::file_name(blocks[0].home))})
        << value;
    platform::remove_tree(blocks[0].home);
  }
}

TEST_F(DiagnosticsE2eTest, TheKeptHomesCommandRepeatsTheFailedLaunch) {
  struct Case {
    const char* what;
    Overrides script;
    std::vector<std::string> failing;
    std::uint32_t tool_status;
    std::string tool_stderr;
  };
  const std::vector<Case> cases = {
      {"one check fails, two pass",
       kAcceptAll,
       {"positional_mangled_body_rejected"},
       0,
       "NEW-ALARM-SCHEDULED"},
      {"every check fails",
       {{"FAKE_JOV_EXIT", "3"}, {"FAKE_JOV_STDERR", "no such alarm & 'quoted'"}},
       {"message_file_body_accepted", "positional_mangled_body_rejected", "stdin_body_accepted"},
       3,
       "no such alarm & 'quoted'"},
  };
  for (const Case& c : cases) {
    for (const auto& entry : fs::directory_iterator(root_ / "records")) fs::remove(entry.path());
    Overrides env = c.script;
    env.insert(env.end(), {{"CHECK_TOOL_EXE_jov", fake_jov_path()},
                           {"FAKE_JOV_RECORD", records()},
                           {"CHECK_KEEP_HOMES", "1"}});
    const CheckerRun got = run(checker_path(), {}, env);
    EXPECT_EQ(got.status, 101u) << c.what;
    const std::vector<KeptHome> blocks = kept_homes(got.err);
    std::vector<std::string> checks;
    std::vector<std::string> expected_entries;
    for (const KeptHome& block : blocks) {
      checks.push_back(block.check);
      expected_entries.emplace_back(platform::file_name(block.home));
      if (windows && block.check == "stdin_body_accepted") {
        expected_entries.push_back(expected_entries.back() + ".stdin");
      }
    }
    EXPECT_EQ(checks, c.failing) << c.what << "\n" << got.err;
    // Every failed check's home, and nothing of the checks that passed.
    std::sort(expected_entries.begin(), expected_entries.end());
    EXPECT_EQ(temp_entries(), expected_entries) << c.what;

    for (const KeptHome& block : blocks) {
      ASSERT_FALSE(block.command.empty()) << c.what << "\n" << got.err;
      EXPECT_TRUE(platform::is_directory(block.home)) << block.home;
      const std::string seen = record_of(block.home);
      // The command, run from elsewhere, repeats what the check did: the
      // tool sees the same arguments, variables, input, directory and home,
      // and answers the same.
      const CheckerRun again = repeat(block.command, env);
      EXPECT_EQ(again.status, c.tool_status) << c.what << ": " << block.command << "\n"
                                             << again.err;
      EXPECT_EQ(again.err, c.tool_stderr) << block.command;
      EXPECT_EQ(record_of(block.home), seen) << block.command;
      EXPECT_NE(seen.find("env HOME "), std::string::npos) << seen;
      if (block.check == "stdin_body_accepted") {
        EXPECT_NE(seen.find("\nstdin stdin reminder body\n"), std::string::npos) << seen;
      }
    }
    // The test cleans up what the checker kept for it.
    for (const KeptHome& block : blocks) {
      platform::remove_tree(block.home);
      if (windows) platform::remove_tree(block.home + ".stdin");
    }
    EXPECT_TRUE(temp_entries().empty()) << c.what;
  }
}

}  // namespace
}  // namespace e2e
