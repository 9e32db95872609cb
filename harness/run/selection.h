#pragma once
// Which registered entries a run or a listing takes, and how a run splits
// them into checks and benchmarks. Both refer to the caller's entries
// instead of copying them: a run keeps a few bytes per selected entry, and
// makes a check's own description only as the check starts.

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

#include "harness/check_contract.h"
#include "harness/exec/execution.h"
#include "harness/options.h"
#include "harness/run_records.h"

namespace harness {

// An entry that a run or a listing takes. `entry` is the caller's and must
// outlive this.
struct SelectedEntry {
  const CheckEntry* entry = nullptr;
  // The entry's own `ignore`, except under `include` and `only`, which
  // clear it.
  bool ignore = false;

  // The entry's description, with `ignore` as above.
  CheckDesc desc() const;
};

// The entry as selected by the filters, skips, the expected-failure
// exclusion and the ignored mode; nothing when it is left out.
std::optional<SelectedEntry> select_entry(const HarnessOptions& options,
                                          const CheckEntry& entry) noexcept;

// The selected entries in registry order.
std::vector<SelectedEntry> select_entries(const HarnessOptions& options,
                                          const std::vector<CheckEntry>& entries);

struct PlannedEntry {
  CheckId id = 0;
  const CheckEntry* entry = nullptr;  // the caller's, which outlives the run
  bool ignore = false;                // as for SelectedEntry
  // A benchmark turned into a check: its body runs once, timed by nobody.
  bool single_run = false;

  std::string_view name() const noexcept { return entry->name; }
  CheckDesc desc() const;
  // The harness's own copy of what the worker needs, made when it starts.
  RunnableEntry runnable() const;
};

struct RunPlan {
  std::size_t filtered_out = 0;
  std::vector<PlannedEntry> checks;
  // Only when benchmarks are run; otherwise each became a single-run check.
  std::vector<PlannedEntry> benchmarks;

  std::size_t total() const noexcept { return checks.size() + benchmarks.size(); }
};

// Selects, turns benchmarks into single-run checks unless benchmarks are
// run, splits, and numbers the entries in registry order from 0. The lists
// are sized exactly.
RunPlan plan_run(const HarnessOptions& options, const std::vector<CheckEntry>& entries);

}  // namespace harness
