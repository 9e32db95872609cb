#pragma once
// Windows only: the threads of spawn_thread at the moment the process ends
// itself.
//
// A thread whose body is over still runs for a moment: the runtimes' thread
// teardown, then (under Wine) the host's own. When the process terminates
// itself, Wine signals every thread it still counts as alive, and a thread
// caught past its Windows exit faults in that signal's handler: the
// process, ending with a status of its choosing, crashes instead. So the
// ending waits for such threads to be gone, and a body that ends after that
// point parks its thread instead of ending it.

namespace platform::win32 {

// The last step before the process terminates itself: from now on a thread
// whose body ends parks for good; waits (bounded) for every thread whose
// body ended before this call to be gone. Once per process; later calls
// return at once.
void settle_threads_for_termination() noexcept;

}  // namespace platform::win32
