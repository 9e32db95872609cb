/*
 * Holds the run's settings as plain values whose defaults apply when nothing overrides them.
 */
#pragma once
// The harness settings, filled from the command line and the environment.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace harness {

enum class IgnoredMode { exclude, include, only };
// auto_ has the trailing underscore because auto is a keyword.
enum class ColorChoice { auto_, always, never };
enum class ReportFormat { pretty, terse, json, junit };

// Zero-initialised, so a critical time left unset is reached by any duration from zero up.
struct Thresholds {
  std::chrono::nanoseconds warn{};
  std::chrono::nanoseconds critical{};
};

// The limits alone fail nothing: judge_outcome compares a duration with the critical time only
// while enforce is set.
struct TimeLimits {
  bool enforce = false;
  Thresholds unit{std::chrono::milliseconds(50), std::chrono::milliseconds(100)};
  Thresholds integration{std::chrono::milliseconds(500), std::chrono::milliseconds(1000)};
  Thresholds doc{std::chrono::milliseconds(500), std::chrono::milliseconds(1000)};
};

struct HarnessOptions {
  bool list = false;
  std::vector<std::string> filters;
  bool exact = false;
  bool exclude_should_panic = false;
  IgnoredMode ignored_mode = IgnoredMode::exclude;
  bool run_checks = true;
  bool run_benchmarks = false;
  std::optional<std::string> logfile;
  bool no_capture = false;
  ColorChoice color = ColorChoice::auto_;
  ReportFormat format = ReportFormat::pretty;
  bool shuffle = false;
  std::optional<std::uint64_t> shuffle_seed;
  std::optional<std::size_t> test_threads;  // never 0
  std::vector<std::string> skip;
  // When absent, judge_outcome applies no time rule at all.
  std::optional<TimeLimits> time_limits;
  bool fail_fast = false;
  bool show_output = false;
};

}  // namespace harness
