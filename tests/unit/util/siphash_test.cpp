// SipHash-1-3 against values of an independent implementation
// (tests/data/shuffle_reference.py, which checks its rounds against the
// published SipHash-2-4 vector first).
#include "util/siphash.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

std::string counting_bytes(std::size_t n) {
  std::string s;
  for (std::size_t i = 0; i < n; ++i) s += static_cast<char>(i);
  return s;
}

TEST(SipHash13, ZeroKeyMatchesReference) {
  struct Case {
    std::string message;
    std::uint64_t hash;
  };
  const Case cases[] = {
      {"", 0xd1fba762150c532cULL},
      {"a", 0x407448d2b89b1813ULL},
      {"abcdefg", 0x6db12aae9070f506ULL},    // one short of a block
      {"abcdefgh", 0x3f7b849c0b8e35eaULL},   // exactly one block
      {"abcdefghi", 0xf89b34a3d11eb6e5ULL},  // one past
      {"The quick brown fox jumps over the lazy dog", 0x8df676d3d00c451eULL},
      {counting_bytes(64), 0x75e05fd5bbc870c6ULL},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(util::siphash13(c.message), c.hash) << "message of " << c.message.size() << " bytes";
  }
}

TEST(SipHash13, KeyedMatchesReference) {
  const std::uint64_t k0 = 0x0706050403020100ULL;
  const std::uint64_t k1 = 0x0f0e0d0c0b0a0908ULL;
  struct Case {
    std::size_t length;
    std::uint64_t hash;
  };
  const Case cases[] = {
      {0, 0xabac0158050fc4dcULL},  {1, 0xc9f49bf37d57ca93ULL},  {7, 0xd3927d989bb11140ULL},
      {8, 0x369095118d299a8eULL},  {15, 0xd320d86d2a519956ULL}, {16, 0xcc4fdd1a7d908b66ULL},
      {63, 0x9d199062b7bbb3a8ULL},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(util::siphash13(counting_bytes(c.length), k0, k1), c.hash) << c.length << " bytes";
  }
}

TEST(SipHash13, BytesAboveSevenBitsLoadUnsigned) {
  // A signed load would smear 0xFF.. over the rest of the word.
  EXPECT_EQ(util::siphash13(std::string("\xff\x80\xfe", 3)), 0x8e0f4861046244a7ULL);
  std::string high;
  for (int b = 0xF0; b <= 0xFF; ++b) high += static_cast<char>(b);
  EXPECT_EQ(util::siphash13(high), 0x2064a761e9372da2ULL);
}

}  // namespace
