#pragma once
// The console terminal for standard output, chosen for what it is.

#include <memory>

#include "harness/terminal/console_terminal.h"

namespace harness {

// The terminal for standard output: a description-driven one when a
// terminal description is found, else the console one: the attribute one
// on Windows, the ECMA-48 one on POSIX. Never null.
std::unique_ptr<ConsoleTerminal> open_console_terminal();

// Whether standard output is a terminal.
bool output_is_terminal();

}  // namespace harness
