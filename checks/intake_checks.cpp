// The registry finds each check by the line that defines it here: keep
// each definition's return type and name on one line.

#include "checks/intake_checks.h"

#include <string>

#include "checks/isolated_home.h"
#include "checks/target_launch.h"
#include "harness/check_contract.h"
#include "platform/fs.h"
#include "util/utf8.h"

namespace checks {

void stdin_body_accepted() {
  const IsolatedHome home = harness::expect_ok(IsolatedHome::create());
  platform::Result<TargetOutput> ran = build_target_command(home.path())
                                           .args({"new-alarm", "test-id", "+1h"})
                                           .stdin_bytes("stdin reminder body")
                                           .run();
  if (!ran.ok()) harness::fail_with_context("spawn jov", ran.error());
  TargetOutput& output = *ran;
  const std::string stderr_text = util::decode_lossy(std::move(output.stderr_bytes));
  const std::string stdout_text = util::decode_lossy(std::move(output.stdout_bytes));
  if (!output.success()) {
    harness::fail("expected success; status=" + output.status_text() + " stdout=" + stdout_text +
                  " stderr=" + stderr_text);
  }
  if (stderr_text.find("NEW-ALARM-SCHEDULED") == std::string::npos) {
    harness::fail("expected scheduled status; stderr=" + stderr_text);
  }
}

void message_file_body_accepted() {
  const IsolatedHome home = harness::expect_ok(IsolatedHome::create());
  const std::string message_path = platform::join_path(home.path(), "msg.txt");
  harness::expect_ok(platform::write_file(message_path, "reminder from file\n"));
  platform::Result<TargetOutput> ran =
      build_target_command(home.path())
          .args({"new-alarm", "test-id", "+1h", "--message-file", message_path})
          .run();
  if (!ran.ok()) harness::fail_with_context("spawn jov", ran.error());
  TargetOutput& output = *ran;
  const std::string stderr_text = util::decode_lossy(std::move(output.stderr_bytes));
  if (!output.success()) {
    harness::fail("expected success; status=" + output.status_text() + " stderr=" + stderr_text);
  }
  if (stderr_text.find("NEW-ALARM-SCHEDULED") == std::string::npos) {
    harness::fail("expected scheduled status; stderr=" + stderr_text);
  }
}

void positional_mangled_body_rejected() {
  const IsolatedHome home = harness::expect_ok(IsolatedHome::create());
  platform::Result<TargetOutput> ran =
      build_target_command(home.path())
          .args({"new-alarm", "test-id", "+1h", "--", "C:/Program Files/Git/gsd-plan-phase 19"})
          .run();
  if (!ran.ok()) harness::fail_with_context("spawn jov", ran.error());
  TargetOutput& output = *ran;
  const std::string stderr_text = util::decode_lossy(std::move(output.stderr_bytes));
  if (output.success()) harness::fail("expected non-zero exit; stderr=" + stderr_text);
  if (stderr_text.find("MSYS-mangled") == std::string::npos &&
      stderr_text.find("NEW-ALARM-INVALID") == std::string::npos) {
    harness::fail("expected rejection diagnostic; stderr=" + stderr_text);
  }
}

}  // namespace checks
