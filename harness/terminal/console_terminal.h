#pragma once
// Where a terminal sends its bytes: standard output in the program, a
// buffer in tests.

#include <string_view>

#include "platform/error.h"

namespace harness {

class TerminalSink {
 public:
  virtual ~TerminalSink() = default;
  virtual platform::Status write(std::string_view bytes) = 0;
  virtual platform::Status flush() = 0;
};

// Standard output, written without a buffer of our own (so flushing has
// nothing to do). Lives for the whole process.
TerminalSink& stdout_sink();

}  // namespace harness
