/*
 * Narrows the registered entries to those the options ask for and, for a run, splits them into
 * checks and benchmarks. Planning starts from the same selection a listing uses, so both take the
 * same entries under the same options.
 */
#include "harness/selection.h"

#include <algorithm>
#include <string>
#include <string_view>

namespace harness {
namespace {

bool name_matches(std::string_view name, std::string_view pattern, bool exact) noexcept {
  // Without `exact`, "io" also matches "ratio".
  return exact ? name == pattern : name.find(pattern) != std::string_view::npos;
}

bool matches_any(std::string_view name, const std::vector<std::string>& patterns,
                 bool exact) noexcept {
  // An empty list matches nothing. That suits skips, but no filters means take everything, so
  // select_entries tests for that case first.
  return std::any_of(patterns.begin(), patterns.end(),
                     [&](const std::string& p) { return name_matches(name, p, exact); });
}

}  // namespace

std::vector<CheckEntry> select_entries(const HarnessOptions& options,
                                       const std::vector<CheckEntry>& entries) {
  std::vector<CheckEntry> selected;
  for (const CheckEntry& entry : entries) {
    if (!options.filters.empty() && !matches_any(entry.name, options.filters, options.exact)) {
      continue;
    }
    if (matches_any(entry.name, options.skip, options.exact)) continue;
    if (options.exclude_should_panic &&
        entry.expected_failure.mode != FailureExpectation::Mode::none) {
      continue;
    }
    if (options.ignored_mode == IgnoredMode::only && !entry.ignore) continue;
    selected.push_back(entry);
    // Clears the flag on the copy just added; the registered entry keeps its own.
    if (options.ignored_mode != IgnoredMode::exclude) selected.back().ignore = false;
  }
  return selected;
}

RunPlan plan_run(const HarnessOptions& options, const std::vector<CheckEntry>& entries) {
  const std::vector<CheckEntry> selected = select_entries(options, entries);
  RunPlan plan;
  plan.filtered_out = entries.size() - selected.size();
  CheckId next_id = 0;
  for (const CheckEntry& entry : selected) {
    // Numbered before the split, so both lists share one sequence: a check, a benchmark and a
    // check get 0, 1 and 2.
    PlannedEntry planned{next_id++, RunnableEntry::from(entry)};
    if (!planned.entry.is_benchmark()) {
      plan.checks.push_back(std::move(planned));
    } else if (options.run_benchmarks) {
      plan.benchmarks.push_back(std::move(planned));
    } else {
      planned.entry.single_run = true;
      plan.checks.push_back(std::move(planned));
    }
  }
  return plan;
}

}  // namespace harness
