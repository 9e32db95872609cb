// POSIX only: interrupt signals taken on a thread of their own.
#include <pthread.h>
#include <signal.h>
#include <unistd.h>
#if defined(__linux__)
#include <poll.h>
#include <sys/signalfd.h>
#endif

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/interrupt.h"
#include "platform/process_info.h"
#include "platform/stdio.h"

namespace platform {
namespace {

struct Watched {
  int number;
  std::string_view name;
};

// Each ends the process by default and comes from outside to end the run.
// SIGPIPE and SIGXFSZ are not here: the checker ignores them, so that the
// write that meets them fails instead.
constexpr Watched interrupts[] = {
    {SIGINT, "SIGINT"},   {SIGTERM, "SIGTERM"}, {SIGHUP, "SIGHUP"},
    {SIGQUIT, "SIGQUIT"}, {SIGUSR1, "SIGUSR1"}, {SIGUSR2, "SIGUSR2"},
    {SIGALRM, "SIGALRM"}, {SIGXCPU, "SIGXCPU"}, {SIGVTALRM, "SIGVTALRM"},
};

std::string_view name_of(int sig) noexcept {
  for (const Watched& w : interrupts) {
    if (w.number == sig) return w.name;
  }
  return "a signal";
}

struct WatchState {
  sigset_t watched{};
  std::atomic<bool> watching{false};
  // The signal being acted on, once the watching thread has taken one.
  std::atomic<int> taken{0};
  InterruptNotice notice = nullptr;
};

WatchState& state() {
  // Never destroyed: an interrupt may come while static destructors run.
  static auto* const s = new WatchState();
  return *s;
}

bool started_ignored(int sig) {
  struct sigaction current {};
  return ::sigaction(sig, nullptr, &current) == 0 && current.sa_handler == SIG_IGN;
}

// The first watched signal waiting for the process or the calling thread.
int pending_interrupt() noexcept {
  sigset_t pending;
  sigemptyset(&pending);
  if (::sigpending(&pending) != 0) return 0;
  for (const Watched& w : interrupts) {
    if (sigismember(&state().watched, w.number) == 1 && sigismember(&pending, w.number) == 1) {
      return w.number;
    }
  }
  return 0;
}

[[noreturn]] void end_by(int sig) {
  detail::run_exit_hooks(detail::EndBy::interrupt);
  if (const InterruptNotice notice = state().notice) notice(name_of(sig));
  // Ended the way the signal would have ended it: the parent sees the
  // signal, not an exit code. A signal still pending is delivered as soon
  // as it is unblocked.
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

// Takes the signal as it is marked taken, so that interrupt_received never
// misses it: where the system lets a thread wait for a signal without
// taking it, the mark comes first; elsewhere sigwait takes it and the mark
// follows at once.
[[noreturn]] void watch() {
  WatchState& s = state();
#if defined(__linux__)
  const int fd = ::signalfd(-1, &s.watched, SFD_CLOEXEC);
  if (fd >= 0) {
    for (;;) {
      pollfd ready{fd, POLLIN, 0};
      if (::poll(&ready, 1, -1) <= 0) continue;
      const int sig = pending_interrupt();
      if (sig == 0) continue;
      s.taken.store(sig);
      end_by(sig);
    }
  }
#endif
  for (;;) {
    int sig = 0;
    if (::sigwait(&s.watched, &sig) != 0) continue;
    s.taken.store(sig);
    end_by(sig);
  }
}

void* watch_entry(void*) {
  watch();
}

}  // namespace

void end_on_interrupt(InterruptNotice notice) {
  static std::once_flag once;
  std::call_once(once, [notice] {
    WatchState& s = state();
    s.notice = notice;
    sigemptyset(&s.watched);
    bool any = false;
    for (const Watched& w : interrupts) {
      if (started_ignored(w.number)) continue;
      sigaddset(&s.watched, w.number);
      any = true;
    }
    if (!any) return;
    // Blocked, not handled: the disposition stays the default one, so a
    // child that exec's gets it as it is, and the work after a signal runs
    // on an ordinary thread instead of inside a handler.
    sigset_t before;
    if (::pthread_sigmask(SIG_BLOCK, &s.watched, &before) != 0) return;
    // A small stack: the thread waits, and at the end runs the exit hooks,
    // which keep no deep frames. Started with pthread_create directly, so
    // that a refusal is an error code, not an exception ending the process.
    pthread_attr_t attr;
    int rc = ::pthread_attr_init(&attr);
    if (rc == 0) {
      const auto minimum = static_cast<std::size_t>(PTHREAD_STACK_MIN);
      const std::size_t wanted = std::size_t{256} << 10;
      ::pthread_attr_setstacksize(&attr, wanted > minimum ? wanted : minimum);
      ::pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
      pthread_t thread;
      rc = ::pthread_create(&thread, &attr, watch_entry, nullptr);
      ::pthread_attr_destroy(&attr);
    }
    if (rc != 0) {
      // Without the thread a blocked signal would never end the run: the
      // signals keep their default action, and the run goes on.
      ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
      std::string line = "warning: cannot start the thread that watches for interrupts (";
      line += std::strerror(rc);
      line += "): an interrupt now ends the run without removing its scratch homes\n";
      (void)write_stderr(line);
      return;
    }
    s.watching.store(true);
  });
}

bool interrupt_received() noexcept {
  const WatchState& s = state();
  if (s.taken.load() != 0) return true;
  return s.watching.load() && pending_interrupt() != 0;
}

}  // namespace platform
