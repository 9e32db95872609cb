// What both platforms' tree removals share: the guard against running out
// of memory, the form that ignores every error, and the work counters.
#include <atomic>
#include <cstdint>
#include <string>
#include <utility>

#include "platform/error.h"
#include "platform/fs.h"
#include "platform/tree_removal_stats.h"

namespace platform {

namespace {

std::atomic<std::uint64_t> entries_tried{0};
std::atomic<std::uint64_t> listings_read{0};

Status guarded(const std::string& path, const FileIdentity* root) noexcept {
  try {
    return detail::remove_tree_unguarded(path, root);
  } catch (...) {
    // Only memory can run out here; the error is built without any.
    Error out_of_memory;
    out_of_memory.kind = ErrorKind::out_of_memory;
    return {std::move(out_of_memory)};
  }
}

}  // namespace

TreeRemovalStats tree_removal_stats() noexcept {
  return {entries_tried.load(std::memory_order_relaxed),
          listings_read.load(std::memory_order_relaxed)};
}

void detail::count_tree_entry() noexcept {
  entries_tried.fetch_add(1, std::memory_order_relaxed);
}

void detail::count_tree_listing() noexcept {
  listings_read.fetch_add(1, std::memory_order_relaxed);
}

Status remove_tree_checked(const std::string& path) noexcept {
  return guarded(path, nullptr);
}

Status remove_tree_checked(const std::string& path, const FileIdentity& root) noexcept {
  return guarded(path, &root);
}

void remove_tree(const std::string& path) noexcept {
  (void)remove_tree_checked(path);
}

}  // namespace platform
