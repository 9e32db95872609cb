// POSIX only: one write to a standard handle.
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

}  // namespace

Result<std::size_t> detail::write_some(StdStream stream, std::string_view bytes) {
  const int fd = stream == StdStream::output ? STDOUT_FILENO : STDERR_FILENO;
  for (;;) {
    const ssize_t n =
        posix::retry_eintr([&] { return posix::sys::write(fd, bytes.data(), bytes.size()); });
    if (n >= 0) return static_cast<std::size_t>(n);
    if (!waited_until_writable(fd)) return last_os_error();
  }
}

}  // namespace platform
