#pragma once
// What every console terminal is: text and colour changes for standard
// output, and the sink a terminal sends its bytes to (standard output in
// the program, a buffer in tests).

#include <string_view>

#include "platform/error.h"

namespace harness {

class ConsoleTerminal {
 public:
  virtual ~ConsoleTerminal() = default;
  virtual platform::Status write(std::string_view bytes) = 0;
  virtual platform::Status flush() = 0;
  // True when the colour was changed; false when the terminal cannot (no error).
  virtual platform::Result<bool> set_foreground(unsigned colour) = 0;
  virtual platform::Result<bool> reset_colour() = 0;
};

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
