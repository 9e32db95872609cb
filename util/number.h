#pragma once
// The one number rule of the command line and the environment: an optional
// "+" followed by one or more decimal digits, within 64 bits unsigned.

#include <cstdint>
#include <string_view>
#include <variant>

namespace util {

enum class NumberError {
  empty,          // "cannot parse integer from empty string"
  invalid_digit,  // "invalid digit found in string"
  too_large,      // "number too large to fit in target type"
};

struct NumberResult {
  std::uint64_t value = 0;
  bool ok = false;
  NumberError error = NumberError::empty;
};

NumberResult parse_number(std::string_view text) noexcept;

// The reason text of a failed parse, as the option messages show it.
std::string_view number_error_text(NumberError error) noexcept;

}  // namespace util
