// POSIX only: unbuffered writes to the standard handles.
#include "platform/stdio.h"

#include <cerrno>
#include <csignal>
#include <ctime>
#include <pthread.h>
#include <system_error>
#include <unistd.h>

namespace platform {

namespace {

Error write_error(int code) {
  Error error;
  error.kind = code == EPIPE ? ErrorKind::broken_pipe : ErrorKind::other;
  error.code = code;
  error.message = std::generic_category().message(code);
  return error;
}

// A reader that has gone must give an error, not end the process: SIGPIPE
// is held back on this thread for the write, and a SIGPIPE the write itself
// raised is taken away again before the mask is restored.
class SigpipeHeld {
 public:
  SigpipeHeld() {
    sigemptyset(&pipe_only_);
    sigaddset(&pipe_only_, SIGPIPE);
    sigset_t pending;
    sigpending(&pending);
    was_pending_ = sigismember(&pending, SIGPIPE) == 1;
    pthread_sigmask(SIG_BLOCK, &pipe_only_, &previous_);
  }
  SigpipeHeld(const SigpipeHeld&) = delete;
  SigpipeHeld& operator=(const SigpipeHeld&) = delete;

  void discard_raised() {
    if (was_pending_) return;
    const timespec no_wait{0, 0};
    while (sigtimedwait(&pipe_only_, nullptr, &no_wait) == -1 && errno == EINTR) {
    }
  }

  ~SigpipeHeld() { pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }

 private:
  sigset_t pipe_only_;
  sigset_t previous_;
  bool was_pending_ = false;
};

Status write_all(int fd, std::string_view bytes) {
  SigpipeHeld held;
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      const int code = errno;
      if (code == EINTR) continue;
      if (code == EPIPE) held.discard_raised();
      return write_error(code);
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

}  // namespace

Status write_stdout(std::string_view bytes) { return write_all(STDOUT_FILENO, bytes); }

Status write_stderr(std::string_view bytes) { return write_all(STDERR_FILENO, bytes); }

}  // namespace platform
