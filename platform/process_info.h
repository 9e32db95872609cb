#pragma once
// Facts about the checker's own process, and its start-up and exit.

#include <string>
#include <vector>

#include "platform/error.h"

namespace platform {

// Process-wide set-up, once at the start of main: on POSIX a write to a
// closed pipe gives an error instead of a signal; on Windows a crashing
// child raises no error dialog and the console takes UTF-8.
void init_process();

// The path of the checker's own executable.
Result<std::string> current_executable();

// The process arguments as UTF-8 (WTF-8 on Windows), the program first.
std::vector<std::string> arguments_from(int argc, char** argv);
std::vector<std::string> arguments_from(int argc, wchar_t** argv);

// Flushes the standard streams and ends the process at once, without
// running destructors (threads may still be running).
[[noreturn]] void exit_now(int status);

// Has exit_now call `hook` before the process ends (hooks in reverse order
// of registration, once per process): for removing what threads that are
// abandoned at the exit would otherwise leave behind. A hook must not call
// exit_now. False when the fixed room for hooks is taken.
bool at_exit_now(void (*hook)()) noexcept;

namespace detail {
// Called by each platform's exit_now.
void run_exit_hooks() noexcept;
}  // namespace detail

}  // namespace platform
