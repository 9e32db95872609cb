#pragma once
// Which registered entries a run or a listing takes, and how a run splits
// them into checks and benchmarks.

#include <cstddef>
#include <vector>

#include "harness/check_contract.h"
#include "harness/execution.h"
#include "harness/options.h"
#include "harness/run_records.h"

namespace harness {

// Filters, skips, the expected-failure exclusion and the ignored mode,
// applied in registry order; the order is kept. Under `include` and `only`
// the survivors come back with `ignore` cleared.
std::vector<CheckEntry> select_entries(const HarnessOptions& options,
                                       const std::vector<CheckEntry>& entries);

struct PlannedEntry {
  CheckId id = 0;
  RunnableEntry entry;
};

struct RunPlan {
  std::size_t filtered_out = 0;
  std::vector<PlannedEntry> checks;
  // Only when benchmarks are run; otherwise each became a single-run check.
  std::vector<PlannedEntry> benchmarks;

  std::size_t total() const noexcept { return checks.size() + benchmarks.size(); }
};

// Selects, turns benchmarks into single-run checks unless benchmarks are
// run, splits, and numbers the entries in registry order from 0.
RunPlan plan_run(const HarnessOptions& options, const std::vector<CheckEntry>& entries);

}  // namespace harness
