/*
 * Passes finished checks from sending threads to the receiver through a deque guarded by one
 * mutex, waking the receiver by a condition variable.
 */
#include "harness/exec/result_queue.h"

#include <utility>

namespace harness {

void ResultQueue::send(FinishedCheck finished) {
  {
    std::lock_guard lock(mutex_);
    items_.push_back(std::move(finished));
  }
  arrived_.notify_one();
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
