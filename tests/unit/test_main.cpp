// The entry of every unit test executable. On Windows a normal return from
// main runs the C runtime's teardown, which can wait forever on a lock of
// the threads library (seen as a test program that reported and then never
// ended); so the process ends the way the checker's does, once everything
// is written.
//
// The fake tool's script and a request to keep scratch homes, when the
// environment of whoever runs the tests holds them, would change what
// every test sees; each test sets what it needs itself.
#include <gmock/gmock.h>

#include <string>

#include "platform/env.h"
#include "platform/process_info.h"
#include "tests/support/process_state.h"

int main(int argc, char** argv) {
  testing::InitGoogleMock(&argc, argv);
  for (const std::string& name : test_support::variables_where([](const std::string& name) {
         return name.rfind("FAKE_JOV_", 0) == 0 ||
                platform::env_names_equal(name, "CHECK_KEEP_HOMES");
       })) {
    platform::env_unset(name);
  }
  return platform::end_of_main(RUN_ALL_TESTS());
}
