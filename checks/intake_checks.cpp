// The registry finds each check by the line that defines it here: keep
// each definition's return type and name on one line.

#include "checks/intake_checks.h"

#include <string>
#include <string_view>

#include "checks/captured_text.h"
#include "checks/isolated_home.h"
#include "checks/target_launch.h"
#include "harness/check_contract.h"
#include "platform/fs.h"

namespace checks {

// The body reaches the tool through standard input alone: no argument carries it or names a file.
// The exit status is tested before the marker, so a failed run is reported with its status and
// both streams.
void stdin_body_accepted() {
  const IsolatedHome home = harness::expect_ok(IsolatedHome::create());
  platform::Result<TargetOutput> ran = build_target_command(home)
                                           .args({"new-alarm", "test-id", "+1h"})
                                           .stdin_bytes("stdin reminder body")
                                           .run();
  // Only a launch that failed ends here; a tool that ran and exited non-zero still yields an
  // output, judged below. This has to come before `*ran`, which needs a result to refer to.
  if (!ran.ok()) harness::fail_with_context("spawn jov", ran.error());
  TargetOutput& output = *ran;
  platform::ByteBuffer& stderr_as_read = output.stderr_bytes;  // an ASCII marker is as in text
  platform::ByteBuffer& stdout_as_read = output.stdout_bytes;
  // A view into the buffer, not a copy: it must not be read once message_with_streams has taken
  // that buffer's bytes.
  const std::string_view stderr_text = stderr_as_read.view();
  // A failure quotes the streams as read, handing them over into its message.
  if (!output.success()) {
    harness::fail(
        message_with_streams("expected success; status=" + output.status_text(),
                             {{" stdout=", stdout_as_read}, {" stderr=", stderr_as_read}}));
  }
  // Exit status zero is not enough: the marker must also appear on stderr, as an exact,
  // case-sensitive substring.
  if (stderr_text.find("NEW-ALARM-SCHEDULED") == std::string_view::npos) {
    harness::fail(
        message_with_streams("expected scheduled status", {{"; stderr=", stderr_as_read}}));
  }
}

void message_file_body_accepted() {
  const IsolatedHome home = harness::expect_ok(IsolatedHome::create());
  // Must name the same file that put_file creates from the relative name, so both use "msg.txt"
  // under the home.
  const std::string message_path = platform::join_path(home.path(), "msg.txt");
  harness::expect_ok(home.put_file("msg.txt", "reminder from file\n"));
  platform::Result<TargetOutput> ran =
      build_target_command(home)
          .args({"new-alarm", "test-id", "+1h", "--message-file", message_path})
          .run();
  if (!ran.ok()) harness::fail_with_context("spawn jov", ran.error());
  TargetOutput& output = *ran;
  platform::ByteBuffer& stderr_as_read = output.stderr_bytes;  // an ASCII marker is as in text
  const std::string_view stderr_text = stderr_as_read.view();
  if (!output.success()) {
    harness::fail(message_with_streams("expected success; status=" + output.status_text(),
                                       {{" stderr=", stderr_as_read}}));
  }
  if (stderr_text.find("NEW-ALARM-SCHEDULED") == std::string_view::npos) {
    harness::fail(
        message_with_streams("expected scheduled status", {{"; stderr=", stderr_as_read}}));
  }
}

// Under MSYS, an argument such as "/gsd-plan-phase 19" can be rewritten to a Windows path under
// the Git directory. The check passes such a result as one positional body after "--" and expects
// a refusal.
void positional_mangled_body_rejected() {
  const IsolatedHome home = harness::expect_ok(IsolatedHome::create());
  platform::Result<TargetOutput> ran =
      build_target_command(home)
          .args({"new-alarm", "test-id", "+1h", "--", "C:/Program Files/Git/gsd-plan-phase 19"})
          .run();
  if (!ran.ok()) harness::fail_with_context("spawn jov", ran.error());
  TargetOutput& output = *ran;
  platform::ByteBuffer& stderr_as_read = output.stderr_bytes;  // an ASCII marker is as in text
  const std::string_view stderr_text = stderr_as_read.view();
  if (output.success())
    harness::fail(message_with_streams("expected non-zero exit", {{"; stderr=", stderr_as_read}}));
  // Either marker will do; the check fails only when both are absent. A non-zero exit alone could
  // come from an unrelated error.
  if (stderr_text.find("MSYS-mangled") == std::string_view::npos &&
      stderr_text.find("NEW-ALARM-INVALID") == std::string_view::npos) {
    harness::fail(
        message_with_streams("expected rejection diagnostic", {{"; stderr=", stderr_as_read}}));
  }
}

}  // namespace checks
