/*
 * Ties a uniquely named directory to the lifetime of one object, so that a test can write files
 * without meeting those of another run.
 */
#pragma once
// A scratch directory of a test's own, removed with everything in it.

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <string_view>

#include "platform/fs.h"

namespace test_support {

class ScratchDir {
 public:
  ScratchDir() {
    auto base = platform::temp_directory();
    EXPECT_TRUE(base.ok());
    std::random_device seed;
    // Success of create_directory is what claims a name; a failure draws a new random number.
    for (int attempt = 0; attempt < 100; ++attempt) {
      path_ = platform::join_path(*base, "launch-test-" + std::to_string(seed()));
      if (platform::create_directory(path_).ok()) return;
    }
    ADD_FAILURE() << "no scratch directory under " << *base;
  }
  // A copy would remove the same tree a second time, while the other object still uses it.
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  ~ScratchDir() { platform::remove_tree(path_); }
  const std::string& path() const { return path_; }
  std::string file(std::string_view name) const { return platform::join_path(path_, name); }

 private:
  std::string path_;
};

}  // namespace test_support
