#pragma once
// The checks of the run under way that have no verdict yet, kept for the
// one line that an interrupted run ends with. An interrupt comes on a thread
// of its own at any moment, so every access holds one lock, and what the
// line names never refers to a run's own storage once that run is over.

#include <cstddef>
#include <string_view>
#include <vector>

#include "harness/run_records.h"

namespace harness {

// Scopes one run: from construction every check named is unfinished (by
// its id), until finished() is called for it; at destruction the run is
// over, and what was kept before it (a run that runs this one inside a
// check, or nothing) is back. The names must outlive the object.
class UnfinishedChecks {
 public:
  explicit UnfinishedChecks(std::vector<std::string_view> names_by_id);
  UnfinishedChecks(const UnfinishedChecks&) = delete;
  UnfinishedChecks& operator=(const UnfinishedChecks&) = delete;
  ~UnfinishedChecks();

  static void finished(CheckId id) noexcept;

 private:
  std::vector<std::string_view> outer_names_;
  std::vector<bool> outer_done_;
};

// Writes "error: run interrupted by <interrupt>; no verdict for: <names>"
// (or "...; every check had finished") on standard error. Called on the
// thread that ends the process; never throws.
void write_interrupted_line(std::string_view interrupt) noexcept;

}  // namespace harness
