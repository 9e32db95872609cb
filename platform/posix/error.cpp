// POSIX only: errors from errno.

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/error.h"

namespace platform {
namespace {

ErrorKind kind_of(int code) noexcept {
  switch (code) {
    case ENOENT: return ErrorKind::not_found;
    case EACCES:
    case EPERM: return ErrorKind::permission_denied;
    case EEXIST: return ErrorKind::already_exists;
    case EADDRINUSE: return ErrorKind::address_in_use;
    case EAGAIN: return ErrorKind::would_block;
    case EPIPE: return ErrorKind::broken_pipe;
    case EINTR: return ErrorKind::interrupted;
    case EINVAL: return ErrorKind::invalid_input;
    case ENOTDIR: return ErrorKind::not_a_directory;
    case EISDIR: return ErrorKind::is_a_directory;
    case ENOTEMPTY: return ErrorKind::directory_not_empty;
    case EROFS: return ErrorKind::read_only_filesystem;
    case ENOSPC: return ErrorKind::storage_full;
    case ENOMEM: return ErrorKind::out_of_memory;
    case ENOSYS: return ErrorKind::unsupported;
    default: return ErrorKind::other;
  }
}

}  // namespace

Error os_error(std::int64_t code, std::string path) {
  const int errnum = static_cast<int>(code);
  char buffer[256] = {};
  // The GNU form returns the text, which need not be in the buffer.
  const char* text = ::strerror_r(errnum, buffer, sizeof buffer);
  Error e;
  e.kind = kind_of(errnum);
  e.code = code;
  e.message = text;
  e.path = std::move(path);
  return e;
}

Error last_os_error(std::string path) { return os_error(errno, std::move(path)); }

}  // namespace platform
