// POSIX only: unbuffered writes to the standard handles.
#include <poll.h>
#include <unistd.h>
#include <cerrno>

#include "platform/posix/os_calls.h"
#include "platform/posix/retry.h"
#include "platform/stdio.h"

namespace platform {
namespace {

// A standard stream may be non-blocking: the parent shares the open file
// with the checker and set O_NONBLOCK for itself. A full pipe then refuses
// the write with EAGAIN instead of waiting; the write waits here instead,
// as it would have on a blocking stream. The descriptor's flags are the
// parent's too, so they are left as they are.
bool waited_until_writable(int fd) noexcept {
  if (errno != EAGAIN && errno != EWOULDBLOCK) return false;
  pollfd ready{fd, POLLOUT, 0};
  return posix::retry_eintr([&] { return ::poll(&ready, 1, -1); }) > 0;
}

Status write_fd(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n =
        posix::retry_eintr([&] { return posix::sys::write(fd, bytes.data(), bytes.size()); });
    if (n < 0) {
      if (waited_until_writable(fd)) continue;
      return last_os_error();
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return Status::success();
}

}  // namespace

Status write_stdout(std::string_view bytes) {
  return write_fd(STDOUT_FILENO, bytes);
}
Status write_stderr(std::string_view bytes) {
  return write_fd(STDERR_FILENO, bytes);
}

}  // namespace platform
