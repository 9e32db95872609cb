#pragma once
// Turning the way a check body ended into its outcome: the expected-failure
// table and the time rule.

#include <optional>
#include <string>
#include <string_view>

#include "harness/exec/failure_payload.h"
#include "harness/options.h"
#include "harness/run_records.h"

namespace harness {

// `text` between double quotes, with `"` and `\` escaped, tab, carriage
// return, line feed and NUL as \t \r \n \0, and other control or invisible
// characters as \u{hex}. Ill-formed UTF-8 shows as U+FFFD.
std::string quote_text(std::string_view text);

// Whether `duration` reaches the critical time of `kind`.
bool is_critical(std::chrono::nanoseconds duration, const TimeLimits& limits,
                 CheckKind kind) noexcept;

// `payload` is absent when the body returned success; `duration` is absent
// when no time was taken.
CheckOutcome judge_outcome(const CheckDesc& desc, const std::optional<FailurePayload>& payload,
                           const std::optional<TimeLimits>& time_limits,
                           std::optional<Duration> duration);

}  // namespace harness
