#pragma once
// Where the build put the programs that the tests start as children: the
// checker and the reference tool in the binary directory, the fixtures in
// its fixtures folder. INTAKE_TEST_BIN_DIR is that directory as the built
// programs see it (under Wine, a Z: path).

#include <string>
#include <string_view>

#include "platform/fs.h"

namespace test_support {

// A program of the binary directory, by its name without the suffix.
inline std::string bin_file(std::string_view name) {
  return platform::join_path(INTAKE_TEST_BIN_DIR,
                             std::string(name) + std::string(platform::executable_suffix));
}

// A fixture program, by its name without the suffix.
inline std::string fixture_path(std::string_view name) {
  return platform::join_path(platform::join_path(INTAKE_TEST_BIN_DIR, "fixtures"),
                             std::string(name) + std::string(platform::executable_suffix));
}

// The scriptable stand-in for the tool.
inline std::string fake_jov_path() {
  return fixture_path("fake_jov");
}

}  // namespace test_support
