// The launch layer against a tool that misbehaves: the faulty_jov fixture,
// run through TargetCommand with real pipes and threads.

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "checks/target_launch.h"
#include "platform/env.h"
#include "platform/fs.h"

namespace checks {
namespace {

std::string faulty_jov_path() {
  return platform::join_path(platform::join_path(INTAKE_TEST_BIN_DIR, "fixtures"),
                             std::string("faulty_jov") + std::string(platform::executable_suffix));
}

class LaunchFaultTest : public ::testing::Test {
 protected:
  void TearDown() override {
    for (const char* name : {"FAULTY_JOV_MODE", "FAULTY_JOV_FLOOD_BYTES", "FAULTY_JOV_LINGER_MS"}) {
      platform::env_unset(name);
    }
  }

  static TargetOutput run(const char* mode, TargetCommand command) {
    platform::env_set("FAULTY_JOV_MODE", mode);
    // A sanitized build of the fixture must crash as a plain program does,
    // not through the sanitizer's own handler.
    for (const char* name : {"ASAN_OPTIONS", "TSAN_OPTIONS"}) {
      command.env(name, platform::env_raw(name).value_or("") + ":handle_segv=0:handle_abort=0");
    }
    platform::Result<TargetOutput> ran = command.run();
    EXPECT_TRUE(ran.ok()) << (ran.ok() ? "" : ran.error().describe());
    return ran.ok() ? std::move(ran).value() : TargetOutput{};
  }
};

// More than any pipe buffer holds, so the writer is still writing when the
// tool has gone.
const std::string kBigInput(8 << 20, 'i');

TEST_F(LaunchFaultTest, ToolLeavingWhileItsInputIsWrittenIsNoError) {
  // Without the checker's own process set-up, so a SIGPIPE would end this
  // test program.
  TargetCommand command(faulty_jov_path());
  command.args({"new-alarm", "test-id", "+1h"}).stdin_bytes(kBigInput);
  const TargetOutput out = run("exit_before_input", command);
  EXPECT_EQ(out.exit_code, 0U);
  EXPECT_EQ(out.stderr_bytes.view(), "NEW-ALARM-SCHEDULED\n");
}

TEST_F(LaunchFaultTest, FloodOnBothStreamsWhileInputIsWrittenIsCapturedWhole) {
  platform::env_set("FAULTY_JOV_FLOOD_BYTES", std::to_string(16 << 20));
  TargetCommand command(faulty_jov_path());
  command.args({"new-alarm"}).stdin_bytes(kBigInput);
  const TargetOutput out = run("flood", command);
  EXPECT_EQ(out.exit_code, 0U);
  EXPECT_EQ(out.stdout_bytes.view(), std::string(16 << 20, 'x'));
  EXPECT_EQ(out.stderr_bytes.view(), std::string(16 << 20, 'x') + "NEW-ALARM-SCHEDULED\n");
}

TEST_F(LaunchFaultTest, CrashGivesThePlatformsExitCode) {
  TargetCommand command(faulty_jov_path());
  command.args({"new-alarm"}).stdin_bytes(kBigInput);
  const TargetOutput crashed = run("segfault", command);
  const TargetOutput aborted = run("abort", command);
#ifdef _WIN32
  EXPECT_EQ(crashed.exit_code, 0xC0000005U);
  EXPECT_EQ(crashed.status_text(), "ExitStatus(ExitStatus(3221225477))");
  EXPECT_EQ(aborted.exit_code, 3U);
#else
  EXPECT_EQ(crashed.status_text(), "ExitStatus(ExitStatus(139))");
  EXPECT_EQ(aborted.status_text(), "ExitStatus(ExitStatus(134))");
#endif
  EXPECT_FALSE(crashed.success());
  EXPECT_EQ(crashed.stderr_bytes.view(), "NEW-ALARM-SCHEDULED\n");
}

TEST_F(LaunchFaultTest, RunLastsUntilAGrandchildReleasesThePipes) {
  platform::env_set("FAULTY_JOV_LINGER_MS", "800");
  TargetCommand command(faulty_jov_path());
  command.args({"new-alarm", "--", "C:/x"});
  const auto start = std::chrono::steady_clock::now();
  const TargetOutput out = run("grandchild", command);
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(out.exit_code, 2U);
  // Only the grandchild writes the marker, after it lingered.
  EXPECT_EQ(out.stderr_bytes.view(), "NEW-ALARM-INVALID: MSYS-mangled body\n");
  EXPECT_GE(took, std::chrono::milliseconds(800));
}

TEST_F(LaunchFaultTest, StreamsClosedAtOnceGiveEmptyOutput) {
  TargetCommand command(faulty_jov_path());
  command.args({"new-alarm"}).stdin_bytes(kBigInput);
  const TargetOutput out = run("close_early", command);
  EXPECT_EQ(out.exit_code, 0U);
  EXPECT_EQ(out.stdout_bytes.view(), "");
  EXPECT_EQ(out.stderr_bytes.view(), "");
}

}  // namespace
}  // namespace checks
