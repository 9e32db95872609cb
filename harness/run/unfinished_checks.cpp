/*
 * Keeps one process-wide record of check names and done flags, indexed by id, and turns it into
 * the closing line of an interrupted run. Constructing an object swaps a run's lists in and holds
 * the previous ones; destroying it puts those back, so nested objects must end in reverse order.
 * finished() and write_interrupted_line() work on whichever lists are installed.
 */
#include "harness/run/unfinished_checks.h"

#include <mutex>
#include <string>
#include <utility>

#include "platform/stdio.h"

namespace harness {
namespace {

struct Ledger {
  std::mutex mutex;
  std::vector<std::string_view> names;  // by id; empty outside a run
  std::vector<bool> done;
};

Ledger& ledger() {
  // Never destroyed: the interrupt may come while static destructors run.
  static auto* const l = new Ledger();
  return *l;
}

}  // namespace

UnfinishedChecks::UnfinishedChecks(std::vector<std::string_view> names_by_id) {
  // Built before the lock and the swaps: if this allocation throws, the record still holds the
  // outer run.
  std::vector<bool> done(names_by_id.size(), false);
  Ledger& l = ledger();
  const std::lock_guard<std::mutex> lock(l.mutex);
  outer_names_ = std::exchange(l.names, std::move(names_by_id));
  outer_done_ = std::exchange(l.done, std::move(done));
}

UnfinishedChecks::~UnfinishedChecks() {
  Ledger& l = ledger();
  const std::lock_guard<std::mutex> lock(l.mutex);
  l.names = std::move(outer_names_);
  l.done = std::move(outer_done_);
}

void UnfinishedChecks::finished(CheckId id) noexcept {
  Ledger& l = ledger();
  const std::lock_guard<std::mutex> lock(l.mutex);
  if (id < l.done.size()) l.done[id] = true;
}

void write_interrupted_line(std::string_view interrupt) noexcept {
  try {
    std::string line = "error: run interrupted by ";
    line += interrupt;
    {
      Ledger& l = ledger();
      const std::lock_guard<std::mutex> lock(l.mutex);
      std::size_t named = 0;
      for (std::size_t id = 0; id < l.names.size(); ++id) {
        if (l.done[id]) continue;
        // With a, b and c, of which b is done, the line gets "; no verdict for: a, c".
        line += named++ == 0 ? "; no verdict for: " : ", ";
        line += l.names[id];
      }
      if (named == 0) line += "; every check had finished";
    }
    line += '\n';
    (void)platform::write_stderr(line);
  } catch (...) {
    // Out of memory: the line without the names still says what happened.
    (void)platform::write_stderr("error: run interrupted\n");
  }
}

}  // namespace harness
