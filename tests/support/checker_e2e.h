#pragma once
// The built checker run as a child process by the end-to-end tests (the
// build defines INTAKE_TEST_BIN_DIR and INTAKE_E2E_RUNNER_VARIABLE for
// them). Every test case gets a scratch root of its own: the temporary
// directory the checker is given ("temp"), so that a scratch home left
// behind shows, and a folder for the fake tool's records ("records"). None
// of the settings the test runner hands every test reaches a run that sets
// its own.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "checks/location_warning.h"
#include "checks/target_launch.h"
#include "platform/env.h"
#include "platform/fs.h"
#include "tests/support/built_programs.h"
#include "tests/support/process_state.h"

// The end-to-end tests live in this namespace, so that they name what the
// fixture and the shared helpers offer plainly.
namespace e2e {

using test_support::bin_file;
using test_support::fake_jov_path;

using Overrides = std::vector<std::pair<std::string, std::string>>;

inline std::string checker_path() {
  return bin_file("new_alarm_intake");
}

// What one run of the checker gave back.
struct CheckerRun {
  std::uint32_t status = 0;
  std::string out;
  std::string err;
  std::string all() const { return out + err; }
};

// The variables of this process that would change what a run of the
// checker does or says: its settings, the fake's script, the location
// variable in any spelling and every name the checker would call misspelt.
inline std::vector<std::string> checker_settings() {
  std::vector<std::string> names = {"CHECK_TOOL_EXE_jov", "CHECK_BACKTRACE", "CHECK_THREADS",
                                    "CHECK_KEEP_HOMES", INTAKE_E2E_RUNNER_VARIABLE};
  for (std::string& name : test_support::variables_where([](const std::string& name) {
         return name.rfind("FAKE_JOV_", 0) == 0 ||
                !checks::misspelt_location_variables("jov", {{name, ""}}).empty() ||
                platform::env_names_equal(name, "CHECK_TOOL_EXE_jov");
       })) {
    names.push_back(std::move(name));
  }
  return names;
}

class CheckerE2eTest : public ::testing::Test {
 protected:
  // `prefix` begins the scratch root's name.
  explicit CheckerE2eTest(std::string prefix) : prefix_(std::move(prefix)) {}

  void SetUp() override {
    // Test cases may run as processes of their own at the same time.
    const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
    root_ = std::filesystem::temp_directory_path() /
            (prefix_ + std::to_string(stamp) + "-" + std::to_string(std::random_device{}()));
    std::filesystem::create_directories(root_ / "temp");
    std::filesystem::create_directories(root_ / "records");
    unset_.emplace(checker_settings());
  }
  void TearDown() override {
    unset_.reset();
    platform::remove_tree(root_.string());
  }

  std::string temp() const { return (root_ / "temp").string(); }
  std::string records() const { return (root_ / "records").string(); }
  std::string root() const { return root_.string(); }

  // The names of the entries the temporary directory holds, sorted.
  std::vector<std::string> temp_entries() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(root_ / "temp")) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  // Runs `program` with the temporary directory pointed at `temp_dir`
  // (temp() when empty) and `overrides` on top of this process's
  // environment.
  CheckerRun run(const std::string& program, const std::vector<std::string>& args,
                 const Overrides& overrides, const std::string& temp_dir = {}) const {
    checks::TargetCommand command(program);
    command.args(args);
    const std::string base = temp_dir.empty() ? temp() : temp_dir;
#ifdef _WIN32
    command.env("TMP", base).env("TEMP", base);
#else
    command.env("TMPDIR", base);
#endif
    for (const auto& [name, value] : overrides) command.env(name, value);
    platform::Result<checks::TargetOutput> ran = command.run();
    EXPECT_TRUE(ran.ok()) << ran.error().describe();
    CheckerRun result;
    if (!ran.ok()) return result;
    result.status = ran->exit_code;
    ran->stdout_bytes.move_into(result.out);
    ran->stderr_bytes.move_into(result.err);
    return result;
  }

  // A copy of the checker in `dir` (created), where no tool lies beside it.
  std::string checker_copy_in(const std::filesystem::path& dir) const {
    std::filesystem::create_directories(dir);
    const std::filesystem::path copy =
        dir / ("new_alarm_intake" + std::string(platform::executable_suffix));
    std::filesystem::copy_file(std::filesystem::path(checker_path()), copy,
                               std::filesystem::copy_options::overwrite_existing);
    return copy.string();
  }

  std::filesystem::path root_;

 private:
  std::string prefix_;
  std::optional<test_support::ScopedUnset> unset_;
};

}  // namespace e2e
