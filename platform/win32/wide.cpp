// Windows only: UTF-16 conversion at the system boundary.
#include "platform/win32/wide.h"

#include <cstdint>

#include "util/utf8.h"

namespace platform::win32 {
namespace {

constexpr bool is_high_surrogate(char32_t u) noexcept {
  return u >= 0xD800 && u <= 0xDBFF;
}
constexpr bool is_low_surrogate(char32_t u) noexcept {
  return u >= 0xDC00 && u <= 0xDFFF;
}

void append_unit(std::wstring& out, char32_t unit) {
  out.push_back(static_cast<wchar_t>(unit));
}

void append_code_point(std::wstring& out, char32_t cp) {
  if (cp < 0x10000) {
    append_unit(out, cp);
  } else {
    cp -= 0x10000;
    append_unit(out, 0xD800 + (cp >> 10));
    append_unit(out, 0xDC00 + (cp & 0x3FF));
  }
}

}  // namespace

std::wstring to_wide(std::string_view text) {
  std::wstring out;
  out.reserve(text.size());
  const auto byte = [&text](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  std::size_t i = 0;
  while (i < text.size()) {
    const unsigned char b0 = byte(i);
    if (b0 < 0x80) {
      append_unit(out, b0);
      ++i;
      continue;
    }
    std::size_t need = 0;
    char32_t cp = 0;
    // Second-byte bounds exclude overlong forms and values past U+10FFFF;
    // unlike UTF-8, the surrogate range after 0xED is allowed.
    unsigned char lo = 0x80;
    unsigned char hi = 0xBF;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
      need = 1;
      cp = b0 & 0x1Fu;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
      need = 2;
      cp = b0 & 0x0Fu;
      if (b0 == 0xE0) lo = 0xA0;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
      need = 3;
      cp = b0 & 0x07u;
      if (b0 == 0xF0) lo = 0x90;
      if (b0 == 0xF4) hi = 0x8F;
    } else {
      append_unit(out, 0xFFFD);
      ++i;
      continue;
    }
    std::size_t j = 1;
    for (; j <= need; ++j) {
      if (i + j >= text.size()) break;
      const unsigned char b = byte(i + j);
      const unsigned char min = j == 1 ? lo : 0x80;
      const unsigned char max = j == 1 ? hi : 0xBF;
      if (b < min || b > max) break;
      cp = (cp << 6) | (b & 0x3Fu);
    }
    if (j <= need) {
      // The maximal subpart of an ill-formed sequence is one replacement.
      append_unit(out, 0xFFFD);
      i += j;
      continue;
    }
    // A high surrogate written in three bytes followed by a low one is the
    // pair itself (generalised UTF-8); each half goes through as it is.
    append_code_point(out, cp);
    i += need + 1;
  }
  return out;
}

std::string from_wide(std::wstring_view wide) {
  std::string out;
  out.reserve(wide.size());
  for (std::size_t i = 0; i < wide.size(); ++i) {
    const char32_t u = static_cast<std::uint16_t>(wide[i]);
    if (is_high_surrogate(u) && i + 1 < wide.size()) {
      const char32_t next = static_cast<std::uint16_t>(wide[i + 1]);
      if (is_low_surrogate(next)) {
        util::append_utf8(out, 0x10000 + ((u - 0xD800) << 10) + (next - 0xDC00));
        ++i;
        continue;
      }
    }
    util::append_utf8(out, u);
  }
  return out;
}

bool has_unpaired_surrogate(std::wstring_view wide) noexcept {
  for (std::size_t i = 0; i < wide.size(); ++i) {
    const char32_t u = static_cast<std::uint16_t>(wide[i]);
    if (is_high_surrogate(u)) {
      if (i + 1 < wide.size() && is_low_surrogate(static_cast<std::uint16_t>(wide[i + 1]))) {
        ++i;
        continue;
      }
      return true;
    }
    if (is_low_surrogate(u)) return true;
  }
  return false;
}

}  // namespace platform::win32
