// POSIX only: reading the process's standard input.
#include <unistd.h>

#include <cerrno>

#include "platform/posix/retry.h"
#include "platform/stdin.h"

namespace platform {

Status read_stdin(std::string& out) {
  char buffer[64 * 1024];
  for (;;) {
    const ssize_t n =
        posix::retry_eintr([&] { return ::read(STDIN_FILENO, buffer, sizeof buffer); });
    if (n == 0) return {};
    if (n < 0) {
      if (errno == EBADF) return {};  // started with standard input closed
      return last_os_error();
    }
    out.append(buffer, static_cast<std::size_t>(n));
  }
}

}  // namespace platform
