#pragma once
// Ending a run that is interrupted from outside: on POSIX the signals whose
// default action ends the process and that a user, a terminal, a timer or
// a resource limit sends to end a run (SIGINT, SIGTERM, SIGHUP, SIGQUIT,
// SIGUSR1, SIGUSR2, SIGALRM, SIGXCPU, SIGVTALRM); the console's Ctrl-C,
// Ctrl-Break and close events on Windows.

#include <chrono>
#include <string_view>

namespace platform {

// Told on the ending thread, after the exit hooks ran and before the
// process ends, what interrupted it ("SIGTERM", "Ctrl-C").
using InterruptNotice = void (*)(std::string_view interrupt) noexcept;

// From here on such an interrupt runs the exit hooks (see at_exit_now),
// which remove what the run still holds, then `notice` (when given), and
// then ends the process with the status the interrupt gives without this:
// by the signal's default action on POSIX, with the console's interrupt
// exit code 0xC000013A on Windows. A signal the process was started with
// ignored stays ignored. Child processes are never signalled by the
// checker.
//
// Call before the process starts any other thread: on POSIX the signals are
// blocked in the calling thread, so in every thread it starts later, and a
// thread of its own takes them (children start with the default mask).
// When that thread cannot be started, the signals are left as they were
// and one line on standard error says that an interrupt now ends the run
// without clean-up; the run goes on. A second call does nothing.
void end_on_interrupt(InterruptNotice notice = nullptr);

// Whether an interrupt has reached the process, also one that the ending
// thread has not taken up yet: once true it stays true. A result that comes
// after it may be an effect of the same interrupt (the children get a
// terminal's or a process group's signal too) and must not be judged.
bool interrupt_received() noexcept;

// Waits for the end that an interrupt brings (see interrupt_received).
[[noreturn]] void await_interrupt_end() noexcept;

// The status of a process ended by a console interrupt on Windows.
inline constexpr unsigned long console_interrupt_exit_code = 0xC000013AUL;

namespace detail {
// Waits until an interrupt has reached this process or `limit` has passed.
// For a child whose status says it ended by an interrupt where the system
// gives no way to see one coming (a console event reaches each process on
// a thread of its own, in no fixed order): the checker's own may only be a
// moment behind.
void let_interrupt_arrive(std::chrono::milliseconds limit) noexcept;
}  // namespace detail

}  // namespace platform
