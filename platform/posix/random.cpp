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

#include "platform/posix/retry.h"
#include "platform/random.h"

namespace platform {
namespace {

// Loops because one read may return fewer bytes than asked for.
bool fill_from_urandom(unsigned char* out, std::size_t size) noexcept {
  const int fd = posix::retry_eintr([] { return ::open("/dev/urandom", O_RDONLY | O_CLOEXEC); });
  if (fd == -1) return false;
  std::size_t got = 0;
  while (got < size) {
    const ssize_t n = posix::retry_eintr([&] { return ::read(fd, out + got, size - got); });
    // End of file stops the loop too, as a 0 would otherwise repeat forever; leaving by break
    // still reaches the close below.
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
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
    // With flags 0 the call waits until the kernel's random pool has been initialised.
    const ssize_t n = posix::retry_eintr([&] { return ::getrandom(out + got, size - got, 0); });
    if (n <= 0) return false;
    got += static_cast<std::size_t>(n);
  }
  return true;
}
#else
// Always false here, which sends os_random_u64 straight to the device.
bool fill_from_getrandom(unsigned char*, std::size_t) noexcept {
  return false;
}
#endif

}  // namespace

std::optional<std::uint64_t> os_random_u64() noexcept {
  unsigned char bytes[sizeof(std::uint64_t)];
  // The device fill starts again at the first byte, overwriting whatever a partly successful
  // getrandom left; nullopt means that both sources failed.
  if (!fill_from_getrandom(bytes, sizeof bytes) && !fill_from_urandom(bytes, sizeof bytes)) {
    return std::nullopt;
  }
  std::uint64_t value = 0;
  std::memcpy(&value, bytes, sizeof value);
  return value;
}

}  // namespace platform
