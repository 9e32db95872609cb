#pragma once
// A small, fast pseudo-random generator (SplitMix64) for scratch names. Not
// for secrets: names are claimed by exclusive creation, so a guessable name
// costs at most another attempt.

#include <cstdint>

namespace checks {

class FastRng {
 public:
  explicit constexpr FastRng(std::uint64_t seed) noexcept : state_(seed) {}

  constexpr std::uint64_t next() noexcept {
    std::uint64_t z = (state_ += 0x9e3779b97f4a7c15U);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9U;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebU;
    return z ^ (z >> 31);
  }

  // A generator of its own whose sequence does not overlap this one's in
  // practice; this one moves on.
  constexpr FastRng split() noexcept { return FastRng(next() ^ 0x6a09e667f3bcc909U); }

  // A uniform pick from [0, bound), bound > 0, without modulo bias: draws
  // that fall into the incomplete last block are thrown away.
  constexpr std::uint32_t below(std::uint32_t bound) noexcept {
    const std::uint64_t limit = UINT64_MAX - UINT64_MAX % bound;
    std::uint64_t draw = next();
    while (draw >= limit) draw = next();
    return static_cast<std::uint32_t>(draw % bound);
  }

 private:
  std::uint64_t state_;
};

}  // namespace checks
