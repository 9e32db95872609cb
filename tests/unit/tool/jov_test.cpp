// The reference jov, run as a real child process in scratch directories.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "checks/target_launch.h"
#include "platform/fs.h"
#include "scratch_dir.h"
#include "tool/alarm_store.h"
#include "tool/body_rules.h"

namespace jov {
namespace {

using checks::TargetCommand;
using checks::TargetOutput;
using test_support::ScratchDir;

bool contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

// The platform's suffix is appended so that the same call names the built program on systems whose
// executables carry an extension.
std::string jov_path() {
  return platform::join_path(INTAKE_TEST_BIN_DIR, "jov" + std::string(platform::executable_suffix));
}

// A command for the reference jov with its state directory in `dir`.
TargetCommand jov_in(const ScratchDir& dir) {
  TargetCommand command(jov_path());
  // The directory is only named here, not created. The tool has to make it when it stores an
  // alarm, and a later test relies on it staying absent after refusals.
  command.env("HUX_HOME", dir.file("hux"));
  return command;
}

// A failed launch is recorded without ending the test, and the caller gets a default output to go
// on with. Reading error() in the message is fine for a successful result, since gtest evaluates
// the streamed text only when the expectation fails.
TargetOutput run(const TargetCommand& command) {
  auto output = command.run();
  EXPECT_TRUE(output.ok()) << output.error().describe();
  return output.ok() ? std::move(output).value() : TargetOutput{};
}

// Asks alarm_path for the location, so the tests don't fix the file's name. A failed read gives a
// marker text, which then shows up in the comparison's failure message.
std::string stored(const ScratchDir& dir, std::string_view id) {
  auto content = platform::read_file(alarm_path(dir.file("hux"), id));
  return content.ok() ? *content : "<no alarm file>";
}

TEST(Jov, TakesTheBodyFromStandardInput) {
  ScratchDir dir;
  const TargetOutput out =
      run(jov_in(dir).args({"new-alarm", "test-id", "+1h"}).stdin_bytes("stdin reminder body"));
  EXPECT_EQ(out.exit_code, 0u) << out.stderr_bytes.view();
  EXPECT_TRUE(contains(out.stderr_bytes.view(), "NEW-ALARM-SCHEDULED")) << out.stderr_bytes.view();
  // The file holds the time as it was typed, a blank line, then the body with no newline added.
  EXPECT_EQ(stored(dir, "test-id"), "when: +1h\n\nstdin reminder body");
}

TEST(Jov, TakesTheBodyFromTheMessageFile) {
  ScratchDir dir;
  const std::string message = dir.file("msg.txt");
  ASSERT_TRUE(platform::write_file(message, "reminder from file\n").ok());
  for (const std::vector<std::string>& form :
       {std::vector<std::string>{"--message-file", message},
        std::vector<std::string>{"--message-file=" + message}}) {
    // The sizes 2 and 1 give the ids "id2" and "id1". They must differ because both runs share one
    // state directory, where a repeated id is refused.
    const std::string id = "id" + std::to_string(form.size());
    const TargetOutput out = run(jov_in(dir).args({"new-alarm", id, "+1h"}).args(form));
    EXPECT_EQ(out.exit_code, 0u) << out.stderr_bytes.view();
    EXPECT_TRUE(contains(out.stderr_bytes.view(), "NEW-ALARM-SCHEDULED"))
        << out.stderr_bytes.view();
    EXPECT_EQ(stored(dir, id), "when: +1h\n\nreminder from file\n");
  }
}

TEST(Jov, APositionalBodyWinsOverTheFileAndStandardInput) {
  ScratchDir dir;
  const std::string message = dir.file("msg.txt");
  ASSERT_TRUE(platform::write_file(message, "from the file").ok());
  // All three sources are supplied at once, so the stored text shows which one won. The "--" lets
  // a body that begins with a dash through as a positional argument instead of an option.
  const TargetOutput out = run(jov_in(dir)
                                   .args({"new-alarm", "a", "tomorrow", "--message-file", message,
                                          "--", "-starts with a dash"})
                                   .stdin_bytes("from stdin"));
  EXPECT_EQ(out.exit_code, 0u) << out.stderr_bytes.view();
  EXPECT_EQ(stored(dir, "a"), "when: tomorrow\n\n-starts with a dash");
}

TEST(Jov, RefusesABodyThatAShellRewroteIntoAWindowsPath) {
  ScratchDir dir;
  const TargetOutput positional = run(jov_in(dir).args(
      {"new-alarm", "test-id", "+1h", "--", "C:/Program Files/Git/gsd-plan-phase 19"}));
  EXPECT_EQ(positional.exit_code, 2u);
  EXPECT_TRUE(contains(positional.stderr_bytes.view(), "MSYS-mangled"))
      << positional.stderr_bytes.view();
  EXPECT_FALSE(contains(positional.stderr_bytes.view(), "NEW-ALARM-SCHEDULED"));
  EXPECT_FALSE(platform::path_exists(alarm_path(dir.file("hux"), "test-id")));

  // The same refusal has to cover a body read from standard input, here with backslashes in place
  // of slashes.
  const TargetOutput piped =
      run(jov_in(dir).args({"new-alarm", "b", "+1h"}).stdin_bytes("D:\\msys64\\usr\\bin\\x"));
  EXPECT_EQ(piped.exit_code, 2u);
  EXPECT_TRUE(contains(piped.stderr_bytes.view(), "MSYS-mangled")) << piped.stderr_bytes.view();
}

TEST(Jov, RefusesAnEmptyBodyOrABadId) {
  ScratchDir dir;
  struct Case {
    const char* what;
    TargetCommand command;
  };
  const Case cases[] = {
      {"closed input", jov_in(dir).args({"new-alarm", "a", "+1h"})},
      {"white space only", jov_in(dir).args({"new-alarm", "a", "+1h"}).stdin_bytes(" \r\n\t")},
      {"empty positional", jov_in(dir).args({"new-alarm", "a", "+1h", ""})},
      {"id with a separator", jov_in(dir).args({"new-alarm", "../a", "+1h", "body"})},
      {"id starting with a dot", jov_in(dir).args({"new-alarm", ".a", "+1h", "body"})},
      {"empty when", jov_in(dir).args({"new-alarm", "a", "", "body"})},
  };
  for (const Case& c : cases) {
    const TargetOutput out = run(c.command);
    EXPECT_EQ(out.exit_code, 2u) << c.what;
    EXPECT_TRUE(contains(out.stderr_bytes.view(), "NEW-ALARM-INVALID"))
        << c.what << ": " << out.stderr_bytes.view();
  }
  // One check after the loop covers all the cases, since they share this state directory: a
  // refusal must come before anything is created on disk. That is also why the id "a" can be
  // reused.
  EXPECT_FALSE(platform::path_exists(dir.file("hux")));
}

TEST(Jov, StorageProblemsAreErrorsNotSuccess) {
  ScratchDir dir;
  // This sets a variable that jov_in has already set, so the later value has to win.
  const TargetOutput no_home =
      run(jov_in(dir).env("HUX_HOME", "").args({"new-alarm", "a", "+1h", "body"}));
  EXPECT_EQ(no_home.exit_code, 1u);
  EXPECT_TRUE(contains(no_home.stderr_bytes.view(), "HUX_HOME")) << no_home.stderr_bytes.view();

  // An unreadable message file exits with 1, unlike a refused body, which exits with 2.
  const TargetOutput no_file =
      run(jov_in(dir).args({"new-alarm", "a", "+1h", "--message-file", dir.file("missing.txt")}));
  EXPECT_EQ(no_file.exit_code, 1u);
  EXPECT_TRUE(contains(no_file.stderr_bytes.view(), "missing.txt")) << no_file.stderr_bytes.view();

  EXPECT_EQ(run(jov_in(dir).args({"new-alarm", "a", "+1h", "first"})).exit_code, 0u);
  const TargetOutput again = run(jov_in(dir).args({"new-alarm", "a", "+2h", "second"}));
  EXPECT_EQ(again.exit_code, 1u);
  // The first alarm survives whole: still "+1h" and "first", with nothing of the second request.
  EXPECT_EQ(stored(dir, "a"), "when: +1h\n\nfirst");
}

TEST(Jov, ABadCommandLineIsAUsageError) {
  ScratchDir dir;
  // An id and a time without a body are not in this list: that line is well formed, and with no
  // input it exits with 2 for the empty body.
  const std::vector<std::vector<std::string>> bad = {
      {},
      {"remove-alarm"},
      {"new-alarm"},
      {"new-alarm", "a"},
      {"new-alarm", "a", "+1h", "body", "extra"},
      {"new-alarm", "a", "+1h", "--bogus"},
      {"new-alarm", "a", "+1h", "--message-file"},
  };
  for (const auto& args : bad) {
    const TargetOutput out = run(jov_in(dir).args(args));
    EXPECT_EQ(out.exit_code, 64u) << testing::PrintToString(args);
    EXPECT_TRUE(contains(out.stderr_bytes.view(), "usage: jov new-alarm"))
        << out.stderr_bytes.view();
  }
}

TEST(BodyRules, AWindowsPathIntoAShellsInstallationIsMangled) {
  // Letter case and the kind of slash don't matter, and the path may end right after the directory
  // name.
  for (const char* body :
       {"C:/Program Files/Git/gsd-plan-phase 19", "c:\\program files\\git\\usr\\bin",
        "C:/Program Files (x86)/Git/x", "D:/msys64/home/me", "C:\\msys32", "C:/Git/",
        "E:/cygwin64/tmp", "C:/cygwin/bin/ls"}) {
    EXPECT_TRUE(is_msys_mangled(body)) << body;
  }
  // Near misses, each failing one condition: "C:Git/x" has no separator after the colon, "CC:" and
  // "1:" are not single drive letters, "Gitlab" and "cygwin640" only begin like a known name,
  // "C:/Users/me/msys64" has it too deep, and "call C:/Git later" doesn't start with the path.
  for (const char* body : {"", "C:", "C:/", "C:/Gitlab/notes", "C:/Users/me/msys64", "C:Git/x",
                           "CC:/Git", "1:/Git", "/Program Files/Git", "C:/Program Files/Gitx",
                           "C:/Program Files/Other", "call C:/Git later", "C:/cygwin640"}) {
    EXPECT_FALSE(is_msys_mangled(body)) << body;
  }
}

}  // namespace
}  // namespace jov
