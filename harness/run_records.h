#pragma once
// The records that pass between the parts of the harness: a check's
// description, its outcome, the completion record a worker sends and the
// tallies the writers read.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "harness/check_contract.h"
#include "harness/options.h"
#include "platform/error.h"

namespace harness {

using Duration = std::chrono::nanoseconds;

// The harness's own copy of a CheckEntry without its body. The tally keeps
// one per check, so the small members sit together at the end, where they
// pack without padding.
struct CheckDesc {
  std::string name;
  std::optional<std::string> ignore_message;
  std::string source_path;
  std::size_t start_line = 0;
  std::size_t start_col = 0;
  std::size_t end_line = 0;
  std::size_t end_col = 0;
  // The expected text is owned here, so a desc outlives its entry.
  std::string expected_text;
  FailureExpectation::Mode expected_failure = FailureExpectation::Mode::none;
  CheckKind kind = CheckKind::unknown;
  bool ignore = false;
  bool expect_build_failure = false;
  bool build_only = false;
  // Registered as a benchmark (its name is filled out to the name width).
  bool benchmark = false;

  static CheckDesc from(const CheckEntry& entry);
};

// Identifies a selected entry within one run; counts from 0 in registry
// order. Writers never see it.
using CheckId = std::size_t;

// Statistics over the measured nanoseconds per iteration.
struct BenchSummary {
  double median = 0;
  double min = 0;
  double max = 0;
  double sum = 0;
  std::uint64_t mb_per_second = 0;

  // bytes per iteration × 1000 / max(1, median as an integer); 0 when the
  // benchmark declares no byte count.
  static BenchSummary from_samples(std::vector<double> ns_per_iter, std::uint64_t bytes_per_iter);
  double deviation() const noexcept { return max - min; }
};

struct CheckOutcome {
  enum class Kind { passed, failed, failed_with_message, ignored, measured, time_limit_exceeded };
  Kind kind = Kind::passed;
  std::string message;  // failed_with_message only
  BenchSummary bench;   // measured only

  static CheckOutcome passed() { return {}; }
  static CheckOutcome failed() { return {Kind::failed, {}, {}}; }
  static CheckOutcome failed_with(std::string m) {
    return {Kind::failed_with_message, std::move(m), {}};
  }
  static CheckOutcome ignored() { return {Kind::ignored, {}, {}}; }
  static CheckOutcome measured(BenchSummary s) { return {Kind::measured, {}, s}; }
  static CheckOutcome time_limit_exceeded() { return {Kind::time_limit_exceeded, {}, {}}; }

  // Failed, FailedWithMessage and TimeLimitExceeded fail the run.
  bool is_failure() const noexcept {
    return kind == Kind::failed || kind == Kind::failed_with_message ||
           kind == Kind::time_limit_exceeded;
  }
};

// The completion record a worker sends to the run loop.
struct FinishedCheck {
  CheckId id = 0;
  CheckDesc desc;
  CheckOutcome outcome;
  std::optional<Duration> duration;  // only with time limits and a body that ran
  std::string output;                // captured bytes
};

// A check and its captured output, as the tally's lists hold them.
struct CheckWithOutput {
  CheckDesc desc;
  std::string output;
};

// What the run has counted and kept so far: results only. How they are
// shown is the writers' settings.
struct RunTally {
  std::size_t total = 0;
  std::size_t passed = 0;
  std::size_t failed = 0;
  std::size_t ignored = 0;
  std::size_t filtered_out = 0;
  std::size_t measured = 0;
  std::optional<Duration> suite_duration;
  std::vector<CheckWithOutput> failures;
  std::vector<CheckWithOutput> passes;
  std::vector<CheckWithOutput> ignores;
  std::vector<CheckWithOutput> time_failures;
};

struct ListingTally {
  std::size_t checks = 0;
  std::size_t benchmarks = 0;
  std::size_t ignored = 0;
};

// The warn and critical times of a kind: from the time limits for unit,
// integration and doc; fixed at 60 s and 120 s for unknown.
Thresholds thresholds_for(const TimeLimits& limits, CheckKind kind) noexcept;

}  // namespace harness
