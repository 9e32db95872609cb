#pragma once
// Standard output with colour switching.

#include <memory>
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

// The terminal for standard output: a description-driven one when a
// terminal description is found, else the console one: the attribute one
// on Windows, the ECMA-48 one on POSIX. Never null.
std::unique_ptr<ConsoleTerminal> open_console_terminal();

// Whether standard output is a terminal.
bool output_is_terminal();

}  // namespace harness
