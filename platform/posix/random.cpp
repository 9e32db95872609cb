// POSIX only: the system's random source.

#include <fcntl.h>
#include <unistd.h>
#if __has_include(<sys/random.h>)
#include <sys/random.h>
#endif

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <optional>

#include "platform/random.h"

namespace platform {
namespace {

// True only when all `size` bytes were read; after false the buffer may be partly filled.
bool fill_from_urandom(unsigned char* out, std::size_t size) noexcept {
  int fd = -1;
  do {
    fd = ::open("/dev/urandom", O_RDONLY | O_CLOEXEC);
  } while (fd == -1 && errno == EINTR);
  if (fd == -1) return false;
  std::size_t got = 0;
  while (got < size) {
    const ssize_t n = ::read(fd, out + got, size - got);
    if (n > 0) {
      got += static_cast<std::size_t>(n);
    } else if (n == 0 || errno != EINTR) {
      // End of file or a real error. errno counts only when n is negative, since a successful read
      // need not reset it.
      break;
    }
  }
  ::close(fd);
  return got == size;
}

#if __has_include(<sys/random.h>) && defined(__linux__)
// False when the call is missing (an old kernel) or refused (a sandbox),
// so that the device is tried instead.
bool fill_from_getrandom(unsigned char* out, std::size_t size) noexcept {
  std::size_t got = 0;
  while (got < size) {
    const ssize_t n = ::getrandom(out + got, size - got, 0);
    if (n > 0) {
      // A short count moves the start on: with 3 of 8 bytes got, the next call asks for 5 at
      // offset 3.
      got += static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      return false;
    }
  }
  return true;
}
#else
// Sends os_random_u64 straight to the device.
bool fill_from_getrandom(unsigned char*, std::size_t) noexcept {
  return false;
}
#endif

}  // namespace

std::optional<std::uint64_t> os_random_u64() noexcept {
  unsigned char bytes[sizeof(std::uint64_t)];
  // The device fills the buffer from its start, so bytes left by a getrandom that failed midway
  // are overwritten.
  if (!fill_from_getrandom(bytes, sizeof bytes) && !fill_from_urandom(bytes, sizeof bytes)) {
    return std::nullopt;
  }
  std::uint64_t value = 0;
  std::memcpy(&value, bytes, sizeof value);
  return value;
}

}  // namespace platform
