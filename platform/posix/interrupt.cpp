// POSIX only: interrupt signals taken on a thread of their own.
#include <pthread.h>
#include <signal.h>

#include <cstdlib>
#include <mutex>
#include <thread>

#include "platform/interrupt.h"
#include "platform/process_info.h"

namespace platform {
namespace {

constexpr int interrupts[] = {SIGINT, SIGTERM, SIGHUP};

bool started_ignored(int sig) {
  struct sigaction current {};
  return ::sigaction(sig, nullptr, &current) == 0 && current.sa_handler == SIG_IGN;
}

[[noreturn]] void end_by(int sig) {
  detail::run_exit_hooks();
  // Ended the way the signal would have ended it: the parent sees the
  // signal, not an exit code.
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  ::sigaction(sig, &fallback, nullptr);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, sig);
  ::pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
  ::raise(sig);
  std::_Exit(128 + sig);  // only when the default action did not end it
}

}  // namespace

void end_on_interrupt() {
  static std::once_flag once;
  std::call_once(once, [] {
    sigset_t watched;
    sigemptyset(&watched);
    bool any = false;
    for (const int sig : interrupts) {
      if (started_ignored(sig)) continue;
      sigaddset(&watched, sig);
      any = true;
    }
    if (!any) return;
    // Blocked, not handled: the disposition stays the default one, so a
    // child that exec's gets it as it is, and the work after a signal runs
    // on an ordinary thread instead of inside a handler.
    if (::pthread_sigmask(SIG_BLOCK, &watched, nullptr) != 0) return;
    std::thread([watched] {
      for (;;) {
        int sig = 0;
        if (::sigwait(&watched, &sig) == 0) end_by(sig);
      }
    }).detach();
  });
}

}  // namespace platform
