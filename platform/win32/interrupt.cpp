// Windows only: console interrupt events.
#include <windows.h>

#include <mutex>

#include "platform/interrupt.h"
#include "platform/process_info.h"
#include "platform/win32/thread_end.h"

namespace platform {
namespace {

// The system calls this on a thread of its own; returning FALSE for the
// other events leaves them to the next handler.
BOOL WINAPI on_console_event(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
      detail::run_exit_hooks();
      // Not ExitProcess: the other threads may hold locks that the
      // libraries' detach code waits for.
      win32::settle_threads_for_termination();
      TerminateProcess(GetCurrentProcess(), static_cast<UINT>(console_interrupt_exit_code));
      ExitProcess(static_cast<UINT>(console_interrupt_exit_code));
    default:
      return FALSE;
  }
}

}  // namespace

void end_on_interrupt() {
  static std::once_flag once;
  std::call_once(once, [] { SetConsoleCtrlHandler(on_console_event, TRUE); });
}

}  // namespace platform
