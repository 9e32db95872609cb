// POSIX only: errno values as platform errors.
#include <cerrno>
#include <cstring>

#include "platform/error.h"

namespace platform {
namespace {

// Turns errno values into Error objects. last_os_error passes the current errno to os_error, which
// derives a portable kind and a readable message from it and stores both beside the number and the
// path. Codes without a case here share the kind "other", so only the stored number still tells
// them apart.
ErrorKind kind_of(int code) noexcept {
  switch (code) {
    case ENOENT:
      return ErrorKind::not_found;
    case EACCES:
    case EPERM:
      return ErrorKind::permission_denied;
    case EEXIST:
      return ErrorKind::already_exists;
    case EADDRINUSE:
      return ErrorKind::address_in_use;
    case EAGAIN:
      return ErrorKind::would_block;
    case EPIPE:
      return ErrorKind::broken_pipe;
    case EINTR:
      return ErrorKind::interrupted;
    case EINVAL:
      return ErrorKind::invalid_input;
    case ENOTDIR:
      return ErrorKind::not_a_directory;
    case EISDIR:
      return ErrorKind::is_a_directory;
    case ENOTEMPTY:
      return ErrorKind::directory_not_empty;
    case EROFS:
      return ErrorKind::read_only_filesystem;
    case ENOSPC:
      return ErrorKind::storage_full;
    case ENOMEM:
      return ErrorKind::out_of_memory;
    case ENOSYS:
    case ENOTSUP:
      return ErrorKind::unsupported;
    default:
      return ErrorKind::other;
  }
}

std::string message_of(int code) {
  char buffer[256];
  // The GNU form returns a pointer that may or may not be `buffer`.
#if defined(__GLIBC__) && defined(_GNU_SOURCE)
  return ::strerror_r(code, buffer, sizeof buffer);
#else
  if (::strerror_r(code, buffer, sizeof buffer) != 0) return "unknown error";
  return buffer;
#endif
}

}  // namespace

Error os_error(std::int64_t code, std::string path) {
  // Kind and message come from the value narrowed to int; e.code keeps all 64 bits.
  const int c = static_cast<int>(code);
  Error e;
  e.kind = kind_of(c);
  e.code = code;
  e.message = message_of(c);
  e.path = std::move(path);
  return e;
}

Error last_os_error(std::string path) {
  // errno is read only here, after the caller has built the path, so nothing between the failed
  // call and this one may change it.
  return os_error(errno, std::move(path));
}

}  // namespace platform
