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

// Runs the exit hooks, flushes the standard streams and ends the process
// at once, without running destructors (threads may still be running).
// When another thread is ending the process already, waits for that end.
[[noreturn]] void exit_now(int status);

// The end of a program's main with `status`, after its work is done and its
// objects are gone. Runs the exit hooks and flushes the standard streams.
// On Windows the process then ends as exit_now ends it: the C and C++
// runtimes' own teardown can wait forever on a lock. Elsewhere it returns
// `status` for main to return. Like exit_now, waits when another thread is
// ending the process already.
int end_of_main(int status);

// Has exit_now call `hook` before the process ends (hooks in reverse order
// of registration, once per process): for removing what threads that are
// abandoned at the exit would otherwise leave behind. A hook must not call
// exit_now. False when the fixed room for hooks is taken.
bool at_exit_now(void (*hook)()) noexcept;

// Runs the exit hooks for a process that is about to abort (an uncaught
// exception), so that what they remove does not outlive it. Like exit_now,
// waits when another thread is ending the process already.
void run_exit_hooks_before_abort() noexcept;

namespace detail {
// How the caller of run_exit_hooks is going to end the process.
enum class EndBy { status, interrupt };

// Called by each way the process ends. Returns to the first caller only,
// after the hooks ran; any later caller waits forever for that caller to
// end the process. Once an interrupt has reached the process, only the
// caller that ends it by the interrupt gets that far.
void run_exit_hooks(EndBy end = EndBy::status) noexcept;

// run_exit_hooks for an end by status, then every standard stream flushed:
// what each way out with a status does last before the process ends.
void finish_before_exit() noexcept;
}  // namespace detail

}  // namespace platform
