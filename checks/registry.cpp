/*
 * Builds the table of checks at compile time, so nothing is registered or sorted at run time. Each
 * name in the included list becomes an entry that pairs its source position with a wrapper around
 * the check. Pointers to those entries are then sorted by name, and static assertions stop the
 * build when the count is off or a name repeats.
 */
#include "checks/registry.h"

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <string_view>

#include "checks/intake_checks.h"
#include "checks/intake_positions.h"

namespace checks {
namespace {

// The check is a template argument, so each one gets its own plain function that can serve as an
// entry's body. Success is reported only when the check returns; a failure it raises passes
// straight through.
template <void (*check)()>
harness::CheckResult run_check() {
  check();
  return harness::CheckResult::success();
}

constexpr harness::CheckEntry integration_check(std::string_view name, std::size_t line,
                                                std::size_t start_col, std::size_t end_col,
                                                harness::CheckBody body) {
  harness::CheckEntry entry;
  entry.name = name;
  entry.source_path = positions::source_path;
  entry.start_line = line;
  entry.start_col = start_col;
  entry.end_line = line;
  entry.end_col = end_col;
  entry.expected_failure = harness::FailureExpectation::none();
  entry.kind = harness::CheckKind::integration;
  entry.body = body;
  return entry;
}

// In the order the checks are written; the registry sorts them.
// The argument is a name, stringized and pasted into others, never an
// expression that parentheses would keep whole.
// NOLINTBEGIN(bugprone-macro-parentheses)
#define INTAKE_CHECK(name)                                                      \
  integration_check(#name, positions::name##_line, positions::name##_start_col, \
                    positions::name##_end_col, &run_check<&name>),
// NOLINTEND(bugprone-macro-parentheses)
constexpr harness::CheckEntry written_entries[] = {
#include "checks/check_list.inc"
};
#undef INTAKE_CHECK

// entries_as_written() loops to the registry's size, not this array's, so a mismatch would drop
// checks or index past the end.
static_assert(std::size(written_entries) == registered_check_count,
              "registry.h counts the checks of check_list.inc");

constexpr CheckRegistry entries_as_written() {
  CheckRegistry entries{};
  for (std::size_t i = 0; i < entries.size(); ++i) entries[i] = &written_entries[i];
  return entries;
}

// Upper case sorts before lower case: "B" (0x42) precedes "a" (0x61).
constexpr bool name_before(const harness::CheckEntry* a, const harness::CheckEntry* b) {
  // string_view compares through char_traits<char>, which orders bytes as
  // unsigned values.
  return a->name < b->name;
}

constexpr CheckRegistry by_name(CheckRegistry entries) {
  std::sort(entries.begin(), entries.end(), name_before);
  return entries;
}

// Compares neighbours only, so the entries must already be sorted by name.
constexpr bool names_unique(const CheckRegistry& entries) {
  return std::adjacent_find(entries.begin(), entries.end(),
                            [](const harness::CheckEntry* a, const harness::CheckEntry* b) {
                              return a->name == b->name;
                            }) == entries.end();
}

}  // namespace

constexpr CheckRegistry check_registry = by_name(entries_as_written());

static_assert(names_unique(check_registry), "two checks share a name");

}  // namespace checks
