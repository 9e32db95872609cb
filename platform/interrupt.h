#pragma once
// Ending a run that is interrupted from outside: SIGINT, SIGTERM and SIGHUP
// on POSIX; the console's Ctrl-C, Ctrl-Break and close events on Windows.

namespace platform {

// From here on such an interrupt runs the exit hooks (see at_exit_now),
// which remove what the run still holds, and then ends the process with the
// status the interrupt gives without this: by the signal's default action on
// POSIX, with the console's interrupt exit code 0xC000013A on Windows. A
// signal the process was started with ignored stays ignored. Child
// processes are never signalled by the checker.
//
// Call before the process starts any other thread: on POSIX the signals are
// blocked in the calling thread, so in every thread it starts later, and a
// thread of its own takes them with sigwait (children start with the
// default mask). A second call does nothing.
void end_on_interrupt();

// The status of a process ended by a console interrupt on Windows.
inline constexpr unsigned long console_interrupt_exit_code = 0xC000013AUL;

}  // namespace platform
