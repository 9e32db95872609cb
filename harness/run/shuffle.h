#pragma once
// The seeded run order: the same seed and the same selection give the same
// order on every machine.

#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

#include "harness/options.h"
#include "harness/run/selection.h"

namespace harness {

// Reorders `checks` in place by `seed` and the names in their current order.
void shuffle_checks(std::uint64_t seed, std::vector<PlannedEntry>& checks);

// Nanoseconds since 1970-01-01 00:00:00 UTC, truncated to 64 bits; nothing
// for an instant before that.
std::optional<std::uint64_t> seed_from_clock(std::chrono::system_clock::time_point now);

// `shuffle_seed`; else, under `shuffle`, the system clock (an instant
// before 1970 ends the process through `fatal`); else nothing.
std::optional<std::uint64_t> choose_shuffle_seed(const HarnessOptions& options);

}  // namespace harness
