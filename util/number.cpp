/*
 * Parses unsigned decimal text into a result holding either a value or a reason, and turns that
 * reason into message text. ok stays false until the scan has ended, so an early return is a
 * failure.
 */
#include "util/number.h"

namespace util {

NumberResult parse_number(std::string_view text) noexcept {
  NumberResult r;
  if (text.empty()) {
    r.error = NumberError::empty;
    return r;
  }
  if (text.front() == '+') text.remove_prefix(1);
  // A lone "+" is invalid_digit, not empty.
  if (text.empty()) {
    r.error = NumberError::invalid_digit;
    return r;
  }
  std::uint64_t value = 0;
  // Scanned left to right; the first fault met decides the reason.
  for (const char c : text) {
    if (c < '0' || c > '9') {
      r.error = NumberError::invalid_digit;
      return r;
    }
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // Tested before multiplying, because the product would wrap silently. At 1844674407370955161 a
    // further 5 still fits and a 6 does not.
    if (value > (UINT64_MAX - digit) / 10) {
      r.error = NumberError::too_large;
      return r;
    }
    value = value * 10 + digit;
  }
  r.ok = true;
  r.value = value;
  return r;
}

std::string_view number_error_text(NumberError error) noexcept {
  switch (error) {
    case NumberError::empty:
      return "cannot parse integer from empty string";
    case NumberError::invalid_digit:
      return "invalid digit found in string";
    case NumberError::too_large:
      return "number too large to fit in target type";
  }
  return "invalid digit found in string";
}

}  // namespace util
