/*
 * Builds the table of checks that the program entry hands to the harness, entirely at compile
 * time. Each check function is wrapped into a body that returns a result, then joined with its
 * name and source position in a constant entry. The table holds pointers to those entries, sorted
 * by name, and the build stops if two names are equal.
 */
#include "checks/registry.h"

#include <algorithm>
#include <string_view>

#include "checks/intake_checks.h"
#include "checks/intake_positions.h"

namespace checks {
namespace {

// The check is a template argument, so each gets its own plain function to point at, with no
// captured state. A failure raised by the check skips the success result and passes on to the
// caller.
template <void (*check)()>
harness::CheckResult run_check() {
  check();
  return harness::CheckResult::success();
}

// Start and end share one line, which is why a definition's return type and name may not be split.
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
constexpr harness::CheckEntry stdin_entry =
    integration_check("stdin_body_accepted", positions::stdin_body_accepted_line,
                      positions::stdin_body_accepted_start_col,
                      positions::stdin_body_accepted_end_col, &run_check<&stdin_body_accepted>);
constexpr harness::CheckEntry message_file_entry = integration_check(
    "message_file_body_accepted", positions::message_file_body_accepted_line,
    positions::message_file_body_accepted_start_col, positions::message_file_body_accepted_end_col,
    &run_check<&message_file_body_accepted>);
constexpr harness::CheckEntry positional_entry = integration_check(
    "positional_mangled_body_rejected", positions::positional_mangled_body_rejected_line,
    positions::positional_mangled_body_rejected_start_col,
    positions::positional_mangled_body_rejected_end_col,
    &run_check<&positional_mangled_body_rejected>);

constexpr bool name_before(const harness::CheckEntry* a, const harness::CheckEntry* b) {
  // string_view compares through char_traits<char>, which orders bytes as
  // unsigned values.
  return a->name < b->name;
}

// Takes the table by value to have a copy it can reorder during constant evaluation. Here the
// result is message_file, positional, stdin.
constexpr CheckRegistry by_name(CheckRegistry entries) {
  std::sort(entries.begin(), entries.end(), name_before);
  return entries;
}

// Compares neighbours only, so it finds every duplicate just when the table is already sorted by
// name.
constexpr bool names_unique(const CheckRegistry& entries) {
  return std::adjacent_find(entries.begin(), entries.end(),
                            [](const harness::CheckEntry* a, const harness::CheckEntry* b) {
                              return a->name == b->name;
                            }) == entries.end();
}

}  // namespace

constexpr CheckRegistry check_registry =
    by_name({&stdin_entry, &message_file_entry, &positional_entry});

static_assert(names_unique(check_registry), "two checks share a name");

}  // namespace checks
