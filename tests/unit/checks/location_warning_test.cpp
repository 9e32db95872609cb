/*
 * Pins down when a variable that is set counts as a misspelling of the one that locates the tool,
 * and the warning given for it. The first test passes whole environments as lists and compares the
 * names found, with separate answers for systems that do and do not tell letter case apart. The
 * second passes such names to misspelt_location_warning, with the path of a tool or none, and
 * checks the text. Neither changes the environment of the process.
 */
#include "checks/location_warning.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/env.h"

namespace checks {
namespace {

using Env = std::vector<std::pair<std::string, std::string>>;
using Names = std::vector<std::string>;

// Names compare without regard to case on Windows only: there the
// variable in other letter case is the variable itself.
const bool case_blind = platform::env_names_equal("CHECK_TOOL_EXE_jov", "CHECK_TOOL_EXE_JOV");

TEST(MisspeltLocationVariable, NamesMeantForTheVariableAreFoundInTheEnvironmentsOrder) {
  struct Case {
    const char* what;
    Env env;
    // Expected where letter case counts; `windows` holds the answer where it does not.
    Names posix;
    Names windows;
  };
  // Once the variable itself is set, even to an empty value, other names are not reported. With
  // case ignored, `CHECK_TOOL_EXE_JOV` is that variable, which is why the row `several, in order`
  // gives two names on POSIX and none on Windows.
  const std::vector<Case> cases = {
      {"nothing of the family", {{"PATH", "/bin"}, {"CHECK_THREADS", "2"}}, {}, {}},
      {"upper case", {{"CHECK_TOOL_EXE_JOV", "/x"}}, {"CHECK_TOOL_EXE_JOV"}, {}},
      {"lower case", {{"check_tool_exe_jov", "/x"}}, {"check_tool_exe_jov"}, {}},
      {"prefix without the tool",
       {{"CHECK_TOOL_EXE", "/x"}},
       {"CHECK_TOOL_EXE"},
       {"CHECK_TOOL_EXE"}},
      {"the EXE left out", {{"CHECK_TOOL_jov", "/x"}}, {"CHECK_TOOL_jov"}, {"CHECK_TOOL_jov"}},
      {"the file name for the tool",
       {{"CHECK_TOOL_EXE_jov.exe", "/x"}},
       {"CHECK_TOOL_EXE_jov.exe"},
       {"CHECK_TOOL_EXE_jov.exe"}},
      {"the family prefix in other case",
       {{"Check_Tool_Jov", "/x"}},
       {"Check_Tool_Jov"},
       {"Check_Tool_Jov"}},
      {"another tool's variable",
       {{"CHECK_TOOL_EXE_other", "/x"}},
       {"CHECK_TOOL_EXE_other"},
       {"CHECK_TOOL_EXE_other"}},
      {"an empty value counts", {{"CHECK_TOOL_jov", ""}}, {"CHECK_TOOL_jov"}, {"CHECK_TOOL_jov"}},
      {"the prefix must stand first", {{"XCHECK_TOOL_jov", "/x"}, {"CHECK_TOO", "/x"}}, {}, {}},
      {"several, in order",
       {{"CHECK_TOOL_jov", "1"}, {"PATH", "/bin"}, {"CHECK_TOOL_EXE_JOV", "2"}},
       {"CHECK_TOOL_jov", "CHECK_TOOL_EXE_JOV"},
       {}},
      {"the variable itself is set, before them",
       {{"CHECK_TOOL_EXE_jov", "/a"}, {"CHECK_TOOL_jov", "/b"}},
       {},
       {}},
      {"the variable itself is set, after them",
       {{"CHECK_TOOL_jov", "/b"}, {"CHECK_TOOL_EXE_jov", ""}},
       {},
       {}},
      {"set in other case on Windows",
       {{"CHECK_TOOL_jov", "/b"}, {"check_tool_exe_JOV", "/a"}},
       {"CHECK_TOOL_jov", "check_tool_exe_JOV"},
       {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(misspelt_location_variables("jov", c.env), case_blind ? c.windows : c.posix)
        << c.what;
  }
}

TEST(MisspeltLocationVariable, TheWarningIsOneLineNamingAllThreeParts) {
  // One name takes `is`, several are joined by commas and take `are`; the ending depends on
  // whether a path is given.
  EXPECT_EQ(misspelt_location_warning("jov", {"CHECK_TOOL_jov"}, std::string("/opt/bin/jov")),
            "warning: `CHECK_TOOL_jov` is set but is not read: the checker reads "
            "`CHECK_TOOL_EXE_jov`, which is unset, and checks the `jov` found beside itself "
            "instead: /opt/bin/jov\n");
  EXPECT_EQ(misspelt_location_warning("jov", {"CHECK_TOOL_jov", "CHECK_TOOL_EXE"}, std::nullopt),
            "warning: `CHECK_TOOL_jov`, `CHECK_TOOL_EXE` are set but are not read: the checker "
            "reads `CHECK_TOOL_EXE_jov`, which is unset, and finds no `jov` beside itself "
            "either\n");
  // Odd bytes in a name or the path can neither break the line nor reach
  // the terminal as control bytes; bytes that are not UTF-8 show replaced.
  const std::string warning = misspelt_location_warning(
      "jov", {std::string("CHECK_TOOL\njov\x1b[31m\xff")}, std::string("/a\rb/jov"));
  // Finding the first newline at the last position rules out any earlier one.
  EXPECT_EQ(warning.find('\n'), warning.size() - 1) << warning;
  EXPECT_EQ(warning.find('\r'), std::string::npos) << warning;
  EXPECT_EQ(warning.find('\x1b'), std::string::npos) << warning;
  // A control byte comes out as visible text, 0x0a as the four characters `\x0a`. The lone 0xff is
  // not UTF-8 and turns into U+FFFD, whose bytes are EF BF BD.
  EXPECT_NE(warning.find("`CHECK_TOOL\\x0ajov\\x1b[31m\xEF\xBF\xBD`"), std::string::npos)
      << warning;
  EXPECT_NE(warning.find("/a\\x0db/jov\n"), std::string::npos) << warning;
}

}  // namespace
}  // namespace checks
