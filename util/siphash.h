#pragma once
// SipHash-1-3: one compression round per block, three finalisation rounds,
// 64-bit result.

#include <cstdint>
#include <string_view>

namespace util {

std::uint64_t siphash13(std::string_view bytes, std::uint64_t k0 = 0,
                        std::uint64_t k1 = 0) noexcept;

}  // namespace util
