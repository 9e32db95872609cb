// POSIX only: writes to the standard output and error descriptors.
#include <unistd.h>

#include <cerrno>

#include "platform/stdio.h"

namespace platform {

namespace {

Status write_all(int descriptor, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t written = ::write(descriptor, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return last_os_error();
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return Status::success();
}

}  // namespace

Status write_stdout(std::string_view bytes) { return write_all(STDOUT_FILENO, bytes); }

Status write_stderr(std::string_view bytes) { return write_all(STDERR_FILENO, bytes); }

}  // namespace platform
