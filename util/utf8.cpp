#include "util/utf8.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace util {
namespace {

constexpr std::string_view replacement = "\xEF\xBF\xBD";

// Length of the well-formed sequence that starts at `p`, or the length of
// the maximal subpart of an ill-formed one as a negative number (at least
// one byte is always consumed).
struct Step {
  std::size_t length;
  // When false, length is the number of bytes that one replacement stands for.
  bool valid;
};

// Needs at least one byte at `p`. The lead byte sets how many bytes must follow and the range of
// the first of them. For E2 82 41 the third byte fails, so the result is length 2, invalid, and 41
// is read again as a lead.
Step step_at(const unsigned char* p, std::size_t left) noexcept {
  const unsigned char b0 = p[0];
  if (b0 < 0x80) return {1, true};
  std::size_t need = 0;
  unsigned char lo = 0x80;
  unsigned char hi = 0xBF;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 1;
  } else if (b0 == 0xE0) {
    need = 2;
    // Below A0 the value would fit in two bytes, an overlong form.
    lo = 0xA0;
  } else if (b0 >= 0xE1 && b0 <= 0xEC) {  // NOLINT(bugprone-branch-clone): ranges apart
    need = 2;
  } else if (b0 == 0xED) {
    need = 2;
    // ED A0 and above would encode the surrogates from U+D800 on.
    hi = 0x9F;
  } else if (b0 >= 0xEE && b0 <= 0xEF) {
    need = 2;
  } else if (b0 == 0xF0) {
    need = 3;
    // Below 90 the value would be under U+10000, again overlong.
    lo = 0x90;
  } else if (b0 >= 0xF1 && b0 <= 0xF3) {
    need = 3;
  } else if (b0 == 0xF4) {
    need = 3;
    // F4 90 would be past U+10FFFF, the last code point.
    hi = 0x8F;
  } else {
    return {1, false};
  }
  std::size_t i = 1;
  for (; i <= need; ++i) {
    // The text ends inside the sequence; the bytes present form one ill-formed part.
    if (i >= left) return {i, false};
    const unsigned char b = p[i];
    if (b < lo || b > hi) return {i, false};
    // Only the second byte has a special range; later ones take any continuation value.
    lo = 0x80;
    hi = 0xBF;
  }
  return {need + 1, true};
}

constexpr bool is_continuation(unsigned char b) noexcept {
  return (b & 0xC0) == 0x80;
}

std::size_t ascii_run(const unsigned char* p, std::size_t n) noexcept {
  std::size_t i = 0;
  while (i + 8 <= n) {
    std::uint64_t word;
    // Copied because `p + i` need not be aligned for a 64-bit read.
    std::memcpy(&word, p + i, 8);
    // Tests the top bit of eight bytes at once, whatever the byte order. The byte loop below then
    // finds the exact end.
    if (word & 0x8080808080808080ULL) break;
    i += 8;
  }
  while (i < n && p[i] < 0x80) ++i;
  return i;
}

}  // namespace

std::size_t valid_utf8_prefix(std::string_view bytes) noexcept {
  // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast): the text's bytes
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t n = bytes.size();
  std::size_t i = 0;
  while (i < n) {
    i += ascii_run(p + i, n - i);
    if (i >= n) break;
    // Two- and three-byte sequences whose continuation bytes may take any
    // value, checked inline: most text that is not English is made of them.
    const unsigned char b0 = p[i];
    if (b0 >= 0xC2 && b0 <= 0xDF && i + 1 < n && is_continuation(p[i + 1])) {
      i += 2;
      continue;
    }
    // E0 and ED are left out for their narrower second byte. They, four-byte leads and failed or
    // cut sequences go on to step_at.
    if (b0 >= 0xE1 && b0 <= 0xEF && b0 != 0xED && i + 2 < n && is_continuation(p[i + 1]) &&
        is_continuation(p[i + 2])) {
      i += 3;
      continue;
    }
    const Step s = step_at(p + i, n - i);
    if (!s.valid) return i;
    i += s.length;
  }
  return n;
}

bool is_valid_utf8(std::string_view bytes) noexcept {
  return valid_utf8_prefix(bytes) == bytes.size();
}

std::string decode_lossy(std::string_view bytes) {
  // `good` is the offset in `bytes` where the well-formed stretch starting at `i` ends.
  std::size_t good = valid_utf8_prefix(bytes);
  if (good == bytes.size()) return std::string(bytes);
  std::string out;
  out.reserve(bytes.size() + 16);
  // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast): the text's bytes
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t n = bytes.size();
  std::size_t i = 0;
  while (i < n) {
    out.append(bytes.data() + i, good - i);
    i = good;
    if (i >= n) break;
    const Step s = step_at(p + i, n - i);
    // `s` is invalid here: one replacement for the maximal subpart.
    out.append(replacement);
    i += s.length;
    // The prefix length counts from `i`, so adding `i` makes it an offset again.
    good = i + valid_utf8_prefix(bytes.substr(i));
  }
  return out;
}

std::string decode_lossy(std::string&& bytes) {
  if (is_valid_utf8(bytes)) return std::move(bytes);
  // The explicit view selects the copying overload; passing the string could not.
  return decode_lossy(std::string_view(bytes));
}

std::size_t lossy_piece_length(std::string_view bytes, std::size_t limit) noexcept {
  if (bytes.size() <= limit) return bytes.size();
  // A sequence, whole or ill-formed, is a lead byte and at most three
  // continuation bytes: the byte at `limit` begins a new one when it is no
  // continuation byte, or when the three before it are.
  std::size_t end = limit;
  for (int back = 0; back < 3 && is_continuation(static_cast<unsigned char>(bytes[end])); ++back) {
    --end;
  }
  if (is_continuation(static_cast<unsigned char>(bytes[end]))) return limit;
  return end;
}

CodePoint first_code_point(std::string_view text) noexcept {
  const auto lead = static_cast<unsigned char>(text[0]);
  if (lead < 0xC0) return {lead, 1};  // ASCII, or a byte that starts nothing
  std::size_t length = 4;
  char32_t value = lead & 0x07U;
  if (lead < 0xE0) {
    length = 2;
    value = lead & 0x1FU;
  } else if (lead < 0xF0) {
    length = 3;
    value = lead & 0x0FU;
  }
  // Keeps the loop within a sequence that is cut short.
  length = std::min(length, text.size());
  for (std::size_t i = 1; i < length; ++i) {
    value = (value << 6) | (static_cast<unsigned char>(text[i]) & 0x3FU);
  }
  return {value, length};
}

std::size_t code_point_count(std::string_view text) noexcept {
  std::size_t n = 0;
  for (const char c : text) {
    if (!is_continuation(static_cast<unsigned char>(c))) ++n;
  }
  return n;
}

void append_utf8(std::string& out, char32_t cp) {
  auto put = [&out](std::uint32_t v) { out.push_back(static_cast<char>(v)); };
  const auto c = static_cast<std::uint32_t>(cp);
  if (c < 0x80) {
    put(c);
  } else if (c < 0x800) {
    put(0xC0 | (c >> 6));
    put(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    // U+20AC splits into 2, 02 and 2C, giving E2 82 AC.
    put(0xE0 | (c >> 12));
    put(0x80 | ((c >> 6) & 0x3F));
    put(0x80 | (c & 0x3F));
  } else {
    put(0xF0 | (c >> 18));
    put(0x80 | ((c >> 12) & 0x3F));
    put(0x80 | ((c >> 6) & 0x3F));
    put(0x80 | (c & 0x3F));
  }
}

}  // namespace util
