// POSIX only: unbuffered writes to the standard handles.
#include <unistd.h>
#include <cerrno>

#include "platform/stdio.h"

namespace platform {
namespace {

Status write_fd(int fd, std::string_view bytes) {
  // One write may take only part: with 4 of 10 bytes taken, the next call gets the last 6. Empty
  // input succeeds without any write call, whatever the state of fd.
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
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
