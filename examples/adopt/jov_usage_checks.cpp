// Checks of our own on the checker's harness: the same command line,
// threads, capture and reports as the intake checks, for jov's usage text.
#include <cstdint>
#include <string>
#include <vector>

#include "harness/check_contract.h"
#include "harness/run_control.h"
#include "platform/process.h"
#include "platform/process_info.h"

namespace {

// jov is built beside this program.
std::string jov_path() {
  std::string self = harness::expect_ok(platform::current_executable());
  const std::size_t slash = self.find_last_of("/\\");
  self.erase(slash == std::string::npos ? 0 : slash + 1);
#ifdef _WIN32
  return self + "jov.exe";
#else
  return self + "jov";
#endif
}

harness::CheckResult jov_without_arguments_shows_usage() {
  platform::ProcessSpec spec;
  spec.program = jov_path();
  platform::ChildProcess child = harness::expect_ok(platform::spawn_piped(spec));
  child.stdin_pipe.close();
  std::string out;
  std::string err;
  harness::expect_ok(child.stdout_pipe.read_to_end(out));
  harness::expect_ok(child.stderr_pipe.read_to_end(err));
  const std::uint32_t status = harness::expect_ok(child.wait());
  if (status == 0) harness::fail("expected a usage error; stderr=" + err);
  if (err.find("usage: jov new-alarm") == std::string::npos) {
    harness::fail("expected the usage text; stderr=" + err);
  }
  return harness::CheckResult::success();
}

}  // namespace

int main(int argc, char** argv) {
  platform::init_process();
  harness::CheckEntry entry;
  entry.name = "jov_without_arguments_shows_usage";
  entry.source_path = "jov_usage_checks.cpp";
  entry.kind = harness::CheckKind::integration;
  entry.body = jov_without_arguments_shows_usage;
  return harness::harness_main({entry}, platform::arguments_from(argc, argv));
}
