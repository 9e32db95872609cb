#pragma once
// Expansion of parameterized capability strings (the terminfo parameter
// language: parameters, constants, a stack with arithmetic and logic,
// variables, conditionals and printf-like output).

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "platform/error.h"

namespace harness {

using CapabilityParameter = std::variant<std::int32_t, std::string>;

// The static variables A to Z keep their values from one expansion to the
// next for as long as their owner lives; the dynamic ones (a to z) start at
// 0 in every expansion.
struct ExpansionVariables {
  std::array<CapabilityParameter, 26> static_variables{};
};

// Expands `capability` with up to nine parameters (missing ones are 0; any
// beyond the ninth are ignored). A failure's message is one of the fixed
// diagnostic texts, e.g. "stack is empty".
platform::Result<std::string> expand_capability(std::string_view capability,
                                                std::span<const CapabilityParameter> parameters,
                                                ExpansionVariables& variables);
platform::Result<std::string> expand_capability(std::string_view capability,
                                                std::span<const CapabilityParameter> parameters);

// The bytes an expanded capability puts on the wire: padding specifications
// ("$<5>", "$<2*/>", ...) are removed the way the terminal output routine of
// the terminfo library removes them, without waiting for the delay.
std::string strip_padding(std::string_view expanded);

}  // namespace harness
