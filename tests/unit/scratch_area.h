#pragma once
// A directory of the test's own that stands in for the system temporary
// directory, so that a test can see every scratch home it leaves behind.

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/env.h"
#include "platform/fs.h"
#include "tests/support/built_programs.h"

namespace test_support {

class ScratchArea {
 public:
  ScratchArea() {
    std::filesystem::path root =
        std::filesystem::temp_directory_path() /
        ("intake-test-" + std::to_string(counter()++) + "-" +
         std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
    std::filesystem::create_directories(root / "temp");
    root_ = root;
    for (const char* name : temp_variables()) saved_.push_back(platform::env_raw(name));
    point_temp_at(temp().string());
  }
  ScratchArea(const ScratchArea&) = delete;
  ScratchArea& operator=(const ScratchArea&) = delete;
  ~ScratchArea() {
    std::size_t i = 0;
    for (const char* name : temp_variables()) {
      if (saved_[i].has_value()) {
        platform::env_set(name, *saved_[i]);
      } else {
        platform::env_unset(name);
      }
      ++i;
    }
    platform::remove_tree(root_.string());
  }

  // What the system temporary directory now is.
  std::filesystem::path temp() const { return root_ / "temp"; }
  // Points the system temporary directory elsewhere (a path that need not
  // exist, nor be absolute); put back with the rest when the area goes.
  void point_temp_at(const std::string& dir) const {
    for (const char* name : temp_variables()) platform::env_set(name, dir);
  }
  // Room for the test's own files, outside the temporary directory.
  std::filesystem::path root() const { return root_; }

  // The names of the entries the temporary directory holds.
  std::vector<std::string> temp_entries() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(temp())) {
      names.push_back(entry.path().filename().string());
    }
    return names;
  }

 private:
  static std::vector<const char*> temp_variables() {
#ifdef _WIN32
    return {"TMP", "TEMP"};
#else
    return {"TMPDIR"};
#endif
  }
  static int& counter() {
    static int n = 0;
    return n;
  }

  std::filesystem::path root_;
  std::vector<std::optional<std::string>> saved_;
};

}  // namespace test_support
