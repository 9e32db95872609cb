// What both platforms' interrupt handling shares: the waits around an
// interrupt that is on its way.
#include "platform/interrupt.h"

#include <chrono>
#include <thread>

namespace platform {

void await_interrupt_end() noexcept {
  for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
}

namespace detail {

void let_interrupt_arrive(std::chrono::milliseconds limit) noexcept {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (!interrupt_received() && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

}  // namespace detail

}  // namespace platform
