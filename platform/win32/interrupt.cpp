// Windows only: console interrupt events.
#include <windows.h>

#include <atomic>
#include <mutex>
#include <string_view>

#include "platform/interrupt.h"
#include "platform/process_info.h"
#include "platform/win32/thread_end.h"

namespace platform {
namespace {

std::atomic<bool> received{false};
std::atomic<InterruptNotice> notice_to_give{nullptr};

// The system calls this on a thread of its own; returning FALSE for the
// other events leaves them to the next handler.
BOOL WINAPI on_console_event(DWORD event) {
  std::string_view name;
  switch (event) {
    case CTRL_C_EVENT:
      name = "Ctrl-C";
      break;
    case CTRL_BREAK_EVENT:
      name = "Ctrl-Break";
      break;
    case CTRL_CLOSE_EVENT:
      name = "the console's close";
      break;
    default:
      return FALSE;
  }
  received.store(true);
  detail::run_exit_hooks(detail::EndBy::interrupt);
  if (const InterruptNotice notice = notice_to_give.load()) notice(name);
  // Not ExitProcess: the other threads may hold locks that the
  // libraries' detach code waits for.
  win32::settle_threads_for_termination();
  TerminateProcess(GetCurrentProcess(), static_cast<UINT>(console_interrupt_exit_code));
  ExitProcess(static_cast<UINT>(console_interrupt_exit_code));
}

}  // namespace

void end_on_interrupt(InterruptNotice notice) {
  static std::once_flag once;
  std::call_once(once, [notice] {
    notice_to_give.store(notice);
    SetConsoleCtrlHandler(on_console_event, TRUE);
  });
}

bool interrupt_received() noexcept {
  return received.load();
}

}  // namespace platform
