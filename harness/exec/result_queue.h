#pragma once
// The run loop's result queue: unbounded, many senders (the check threads,
// and the main thread for checks it settles itself), one receiver (the main
// thread), first in, first out. The receiver blocks; it never polls.

#include <chrono>
#include <condition_variable>
#include <list>
#include <memory>
#include <mutex>
#include <optional>

#include "harness/run_records.h"

namespace harness {

class ResultQueue {
 public:
  using Clock = std::chrono::steady_clock;

  // A result's place in the queue, made before its check starts: filling
  // it moves values in and sending it relinks it, so that a check that has
  // run out of memory can still deliver its result.
  class Slot {
   public:
    Slot() = default;
    FinishedCheck& record() noexcept { return node_.front(); }

   private:
    friend class ResultQueue;
    explicit Slot(std::list<FinishedCheck> node) noexcept : node_(std::move(node)) {}
    std::list<FinishedCheck> node_;  // exactly one element while unsent
  };

  // Allocates; the one step of sending that can fail.
  static Slot reserve();
  // Sends a reserved slot, allocating nothing. A slot already delivered
  // (or never reserved) is ignored.
  void deliver(Slot slot) noexcept;
  // reserve, fill and deliver in one.
  void send(FinishedCheck finished);

  // Waits as long as it takes for the next result.
  FinishedCheck receive();
  // Waits for the next result until `deadline`; nothing when it passed
  // first (no waiting at all when it has already passed).
  std::optional<FinishedCheck> receive_until(Clock::time_point deadline);

 private:
  FinishedCheck pop_front();

  std::mutex mutex_;
  std::condition_variable arrived_;
  std::list<FinishedCheck> items_;
};

// Shared, so that a check abandoned by fail-fast can still send after the
// run loop has gone.
using ResultSender = std::shared_ptr<ResultQueue>;

}  // namespace harness
