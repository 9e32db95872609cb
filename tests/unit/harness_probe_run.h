#pragma once
// Runs the harness probe fixture as a child process and collects its exit
// code and both output streams.

#include <cstdint>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/fs.h"
#include "platform/process.h"

namespace test_support {

struct ProbeRun {
  bool started = false;
  std::uint32_t code = 0;
  std::string out;
  std::string err;
};

inline std::string harness_probe_path() {
  return platform::join_path(
      platform::join_path(INTAKE_TEST_BIN_DIR, "fixtures"),
      std::string("harness_probe") + std::string(platform::executable_suffix));
}

inline ProbeRun run_probe(const std::string& registry, std::vector<std::string> args,
                          std::vector<std::pair<std::string, std::string>> env = {}) {
  platform::ProcessSpec spec;
  spec.program = harness_probe_path();
  spec.arguments.push_back(registry);
  for (std::string& a : args) spec.arguments.push_back(std::move(a));
  spec.environment = std::move(env);
  ProbeRun run;
  auto child = platform::spawn_piped(spec);
  if (!child.ok()) {
    run.err = child.error().describe();
    return run;
  }
  child->stdin_pipe.close();
  // Both streams at once, so that neither pipe fills while the other is read.
  std::thread err_reader([&] { (void)child->stderr_pipe.read_to_end(run.err); });
  (void)child->stdout_pipe.read_to_end(run.out);
  err_reader.join();
  auto code = child->wait();
  run.started = code.ok();
  if (code.ok()) run.code = *code;
  return run;
}

}  // namespace test_support
