#pragma once
// The checks this program registers, in ascending byte order of name.

#include <array>
#include <cstddef>

#include "harness/check_contract.h"

namespace checks {

inline constexpr std::size_t registered_check_count = 3;

using CheckRegistry = std::array<const harness::CheckEntry*, registered_check_count>;

// Entries in static storage, fixed when the program is built.
extern const CheckRegistry check_registry;

}  // namespace checks
