// The entry of every unit test executable. On Windows a normal return from
// main runs the C runtime's teardown, which can wait forever on a lock of
// the threads library (seen as a test program that reported and then never
// ended); so the process ends the way the checker's does, once everything
// is written.
#include <gmock/gmock.h>

#include "platform/process_info.h"

int main(int argc, char** argv) {
  testing::InitGoogleMock(&argc, argv);
  return platform::end_of_main(RUN_ALL_TESTS());
}
