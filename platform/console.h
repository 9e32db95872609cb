#pragma once
// The console behind standard output: its text attributes, escape-sequence
// processing, and whether standard output is a terminal at all.

#include <cstdint>
#include <optional>
#include <string_view>

namespace platform {

// The text attributes of the console screen buffer that standard output
// writes to; nothing when it is no console (always so on POSIX).
std::optional<std::uint16_t> stdout_console_attributes();

// Whether the console here is coloured through its text attributes
// (Windows). Where it is not (POSIX), colour can only travel in the text
// itself, as escape sequences.
bool console_has_text_attributes() noexcept;

// Sets those attributes. Without a console nothing happens; failure is not
// reported, as nobody could act on it.
void set_stdout_console_attributes(std::uint16_t attributes);

// Asks the console behind standard output to interpret escape sequences.
// Failure (no console, an old console) is ignored.
void enable_stdout_virtual_terminal();

// A console, a POSIX terminal, or the pipe of an MSYS or Cygwin
// pseudo-terminal.
bool stdout_is_terminal();

// Whether a pipe's name is that of an MSYS or Cygwin pseudo-terminal
// ("\msys-1234-pty0-to-master"): its part after the last backslash begins
// with "msys-" or "cygwin-" and contains "-pty".
bool is_msys_pty_pipe_name(std::string_view name) noexcept;

}  // namespace platform
