#pragma once
// POSIX only: the calls behind the OS-call seam (platform/seam/), each
// exactly the system's call in the product's build; in the test variant a
// unit test can make it fail with an errno value of its choice.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>

#include "platform/seam/os_call_seam.h"

namespace platform::posix::sys {

using os_seam::OsCall;
using os_seam::detail::injected_failure;

inline int make_pipe(int fds[2], int flags) noexcept {
  if (const int code = injected_failure(OsCall::make_pipe)) {
    errno = code;
    return -1;
  }
#if defined(__APPLE__)
  // No pipe2 here; the window between pipe and fcntl is the best available.
  if (::pipe(fds) != 0) return -1;
  if ((flags & O_CLOEXEC) != 0) {
    ::fcntl(fds[0], F_SETFD, FD_CLOEXEC);
    ::fcntl(fds[1], F_SETFD, FD_CLOEXEC);
  }
  return 0;
#else
  return ::pipe2(fds, flags);
#endif
}

inline ssize_t read(int fd, void* buffer, std::size_t size) noexcept {
  if (const int code = injected_failure(OsCall::read)) {
    errno = code;
    return -1;
  }
  return ::read(fd, buffer, size);
}

inline ssize_t write(int fd, const void* bytes, std::size_t size) noexcept {
  if (const int code = injected_failure(OsCall::write)) {
    errno = code;
    return -1;
  }
  return ::write(fd, bytes, size);
}

}  // namespace platform::posix::sys
