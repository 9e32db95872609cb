// The registry finds each check by the line that defines it here: keep
// each definition's return type and name on one line.

#include "checks/intake_checks.h"

#include <string>
#include <string_view>

#include "checks/isolated_home.h"
#include "checks/target_launch.h"
#include "harness/check_contract.h"
#include "platform/fs.h"

namespace checks {

void stdin_body_accepted() {
  const IsolatedHome home = harness::expect_ok(IsolatedHome::create());
  platform::Result<TargetOutput> ran = build_target_command(home.path())
                                           .args({"new-alarm", "test-id", "+1h"})
                                           .stdin_bytes("stdin reminder body")
                                           .run();
  if (!ran.ok()) harness::fail_with_context("spawn jov", ran.error());
  TargetOutput& output = *ran;
  const platform::ByteBuffer stderr_decoded = decode_lossy(std::move(output.stderr_bytes));
  const platform::ByteBuffer stdout_decoded = decode_lossy(std::move(output.stdout_bytes));
  const std::string_view stderr_text = stderr_decoded.view();
  const std::string_view stdout_text = stdout_decoded.view();
  if (!output.success()) {
    harness::fail("expected success; status=" + output.status_text() +
                  " stdout=" + std::string(stdout_text) + " stderr=" + std::string(stderr_text));
  }
  if (stderr_text.find("NEW-ALARM-SCHEDULED") == std::string_view::npos) {
    harness::fail("expected scheduled status; stderr=" + std::string(stderr_text));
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
  const platform::ByteBuffer stderr_decoded = decode_lossy(std::move(output.stderr_bytes));
  const std::string_view stderr_text = stderr_decoded.view();
  if (!output.success()) {
    harness::fail("expected success; status=" + output.status_text() +
                  " stderr=" + std::string(stderr_text));
  }
  if (stderr_text.find("NEW-ALARM-SCHEDULED") == std::string_view::npos) {
    harness::fail("expected scheduled status; stderr=" + std::string(stderr_text));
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
  const platform::ByteBuffer stderr_decoded = decode_lossy(std::move(output.stderr_bytes));
  const std::string_view stderr_text = stderr_decoded.view();
  if (output.success()) harness::fail("expected non-zero exit; stderr=" + std::string(stderr_text));
  if (stderr_text.find("MSYS-mangled") == std::string_view::npos &&
      stderr_text.find("NEW-ALARM-INVALID") == std::string_view::npos) {
    harness::fail("expected rejection diagnostic; stderr=" + std::string(stderr_text));
  }
}

}  // namespace checks
