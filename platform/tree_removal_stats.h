#pragma once
// How much work the tree removals of this process have done, for tests
// that bound it: whatever a tree leaves behind, a removal must stay in
// proportion to the tree's size, not to its depth's power. Kept by the
// Windows removal; the counters are relaxed atomics, one add per entry.

#include <cstdint>

namespace platform {

struct TreeRemovalStats {
  std::uint64_t entries = 0;   // names tried: opened to be deleted or entered
  std::uint64_t listings = 0;  // directory listings read (one pass each)
};

// The totals since the process started, over every thread.
TreeRemovalStats tree_removal_stats() noexcept;

namespace detail {
void count_tree_entry() noexcept;
void count_tree_listing() noexcept;
}  // namespace detail

}  // namespace platform
