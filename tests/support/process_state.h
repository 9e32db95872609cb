#pragma once
// A test's own changes to the state of this process (environment
// variables, the current directory), each undone when its object goes, so
// that one test case cannot leak into the next.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/env.h"

namespace test_support {

// One variable set, or unset with no value.
class ScopedEnv {
 public:
  ScopedEnv(std::string name, std::optional<std::string> value)
      : name_(std::move(name)), saved_(platform::env_raw(name_)) {
    apply(value);
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;
  ~ScopedEnv() { apply(saved_); }

 private:
  void apply(const std::optional<std::string>& value) {
    if (value) {
      platform::env_set(name_, *value);
    } else {
      platform::env_unset(name_);
    }
  }
  std::string name_;
  std::optional<std::string> saved_;
};

// Several variables unset, and each put back as it was.
class ScopedUnset {
 public:
  explicit ScopedUnset(const std::vector<std::string>& names) {
    for (const std::string& name : names) {
      unset_.push_back(std::make_unique<ScopedEnv>(name, std::nullopt));
    }
  }
  ScopedUnset(const ScopedUnset&) = delete;
  ScopedUnset& operator=(const ScopedUnset&) = delete;
  ~ScopedUnset() {
    // Last first: a name given twice (on Windows also in other letter
    // case) was saved unset the second time, and ends as it was the first.
    while (!unset_.empty()) unset_.pop_back();
  }

 private:
  std::vector<std::unique_ptr<ScopedEnv>> unset_;
};

// The names of this process's variables that `wanted` picks.
template <typename Pick>
std::vector<std::string> variables_where(Pick wanted) {
  std::vector<std::string> names;
  for (const auto& entry : platform::env_list()) {
    if (wanted(entry.first)) names.push_back(entry.first);
  }
  return names;
}

// The current directory changed.
class ScopedCurrentDir {
 public:
  explicit ScopedCurrentDir(const std::filesystem::path& dir)
      : saved_(std::filesystem::current_path()) {
    std::filesystem::current_path(dir);
  }
  ScopedCurrentDir(const ScopedCurrentDir&) = delete;
  ScopedCurrentDir& operator=(const ScopedCurrentDir&) = delete;
  ~ScopedCurrentDir() { std::filesystem::current_path(saved_); }

 private:
  std::filesystem::path saved_;
};

}  // namespace test_support
