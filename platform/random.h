#pragma once
// The operating system's random source.

#include <cstdint>
#include <optional>

namespace platform {

// 64 random bits (ProcessPrng on Windows, getrandom or /dev/urandom on
// POSIX), or nothing when the source does not answer.
std::optional<std::uint64_t> os_random_u64() noexcept;

}  // namespace platform
