#include "harness/exec/result_queue.h"

#include <utility>

namespace harness {

ResultQueue::Slot ResultQueue::reserve() {
  std::list<FinishedCheck> node;
  node.emplace_back();
  return Slot(std::move(node));
}

void ResultQueue::deliver(Slot slot) noexcept {
  if (slot.node_.empty()) return;
  {
    // A mutex of the standard library only fails to lock for a misuse
    // (locked twice by one thread), which the queue never makes.
    std::lock_guard lock(mutex_);
    items_.splice(items_.end(), slot.node_);
  }
  arrived_.notify_one();
}

void ResultQueue::send(FinishedCheck finished) {
  Slot slot = reserve();
  slot.record() = std::move(finished);
  deliver(std::move(slot));
}

// The caller must hold mutex_ and have seen items_ non-empty, since front() on an empty deque is
// undefined.
FinishedCheck ResultQueue::pop_front() {
  FinishedCheck front = std::move(items_.front());
  items_.pop_front();
  return front;
}

FinishedCheck ResultQueue::receive() {
  std::unique_lock lock(mutex_);
  arrived_.wait(lock, [this] { return !items_.empty(); });
  return pop_front();
}

std::optional<FinishedCheck> ResultQueue::receive_until(Clock::time_point deadline) {
  std::unique_lock lock(mutex_);
  if (!arrived_.wait_until(lock, deadline, [this] { return !items_.empty(); })) return std::nullopt;
  return pop_front();
}

}  // namespace harness
