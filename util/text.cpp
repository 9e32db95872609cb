/*
 * Classifies and trims ASCII white space, and writes unsigned numbers as digits.
 */
#include "util/text.h"

#include <algorithm>

namespace util {

bool is_ascii_space(char c) noexcept {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// The result points into the caller's buffer and must not outlive it.
std::string_view trim(std::string_view text) noexcept {
  while (!text.empty() && is_ascii_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_ascii_space(text.back())) text.remove_suffix(1);
  return text;
}

std::string digits_in_base(std::uint64_t value, unsigned base, bool upper) {
  const char* alphabet = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  std::string digits;
  // Runs once even for 0, giving "0". Digits arrive lowest first, 0x1B as 'b' then '1', hence the
  // reversal.
  do {
    digits.push_back(alphabet[value % base]);
    value /= base;
  } while (value != 0);
  std::reverse(digits.begin(), digits.end());
  return digits;
}

std::string hex_digits(std::uint64_t value) {
  return digits_in_base(value, 16);
}

}  // namespace util
