/*
 * Decides for each registered entry whether it is taken and whether it counts as ignored, then
 * builds the run's plan from the entries taken. select_entry is the single rule, used by
 * select_entries and by both passes of plan_run. Its answer depends only on the options and the
 * entry, so the two passes agree. The results point into the caller's entries, and descriptions
 * are made from them on demand.
 */
#include "harness/run/selection.h"

#include <algorithm>
#include <string>

namespace harness {
namespace {

bool name_matches(std::string_view name, std::string_view pattern, bool exact) noexcept {
  // Without `exact` a pattern matches anywhere in the name: "read" takes "io::read_all", and an
  // empty pattern takes every name.
  return exact ? name == pattern : name.find(pattern) != std::string_view::npos;
}

bool matches_any(std::string_view name, const std::vector<std::string>& patterns,
                 bool exact) noexcept {
  return std::any_of(patterns.begin(), patterns.end(),
                     [&](const std::string& p) { return name_matches(name, p, exact); });
}

CheckDesc desc_of(const CheckEntry& entry, bool ignore) {
  CheckDesc desc = CheckDesc::from(entry);
  desc.ignore = ignore;
  return desc;
}

}  // namespace

CheckDesc SelectedEntry::desc() const {
  return desc_of(*entry, ignore);
}

std::optional<SelectedEntry> select_entry(const HarnessOptions& options,
                                          const CheckEntry& entry) noexcept {
  // matches_any gives false for an empty list, so no filters must be tested apart to mean that all
  // names pass. The skip list needs no such test.
  if (!options.filters.empty() && !matches_any(entry.name, options.filters, options.exact)) {
    return std::nullopt;
  }
  // Skips come after the filters and win over them: a name matching both is left out.
  if (matches_any(entry.name, options.skip, options.exact)) return std::nullopt;
  if (options.exclude_should_panic &&
      entry.expected_failure.mode != FailureExpectation::Mode::none) {
    return std::nullopt;
  }
  if (options.ignored_mode == IgnoredMode::only && !entry.ignore) return std::nullopt;
  return SelectedEntry{&entry, options.ignored_mode == IgnoredMode::exclude && entry.ignore};
}

std::vector<SelectedEntry> select_entries(const HarnessOptions& options,
                                          const std::vector<CheckEntry>& entries) {
  std::vector<SelectedEntry> selected;
  for (const CheckEntry& entry : entries) {
    if (const std::optional<SelectedEntry> s = select_entry(options, entry)) selected.push_back(*s);
  }
  return selected;
}

CheckDesc PlannedEntry::desc() const {
  return desc_of(*entry, ignore);
}

RunnableEntry PlannedEntry::runnable() const {
  RunnableEntry r = RunnableEntry::from(*entry);
  // The selection's flag replaces the entry's own, so that an ignored entry selected under
  // `include` or `only` does run.
  r.desc.ignore = ignore;
  r.single_run = single_run;
  return r;
}

RunPlan plan_run(const HarnessOptions& options, const std::vector<CheckEntry>& entries) {
  // Counted first, so that each list is allocated once at its size: a
  // growing list would hold its old and its new storage at once.
  std::size_t selected = 0;
  std::size_t benchmarks = 0;
  for (const CheckEntry& entry : entries) {
    if (!select_entry(options, entry)) continue;
    ++selected;
    // This condition must agree with the branches of the second pass, or the reserved sizes would
    // be wrong.
    if (entry.is_benchmark() && options.run_benchmarks) ++benchmarks;
  }
  RunPlan plan;
  // With 10 entries, 7 selected and 2 of those benchmarks to be run, this gives 3 filtered out, 5
  // checks and 2 benchmarks.
  plan.filtered_out = entries.size() - selected;
  plan.checks.reserve(selected - benchmarks);
  plan.benchmarks.reserve(benchmarks);
  CheckId next_id = 0;
  for (const CheckEntry& entry : entries) {
    const std::optional<SelectedEntry> s = select_entry(options, entry);
    if (!s) continue;
    // Only a selected entry uses up an id, so ids run without gaps across both lists; names_by_id
    // in the run loop uses them as indexes.
    PlannedEntry planned{.id = next_id++, .entry = s->entry, .ignore = s->ignore};
    if (!entry.is_benchmark()) {
      plan.checks.push_back(planned);
    } else if (options.run_benchmarks) {
      plan.benchmarks.push_back(planned);
    } else {
      // From here on it is treated as a check, so forced ignoring and fail-fast apply to it as
      // well.
      planned.single_run = true;
      plan.checks.push_back(planned);
    }
  }
  return plan;
}

}  // namespace harness
