// The hooks that exit_now runs before it ends the process.
#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <iostream>
#include <mutex>
#include <thread>

#include "platform/interrupt.h"
#include "platform/process_info.h"

namespace platform {
namespace {

using Hook = void (*)();

// A fixed table: registering and running allocate nothing, so the exit
// works when memory has run out too.
struct ExitHooks {
  std::mutex mutex;
  std::array<Hook, 8> hooks{};
  std::size_t count = 0;
  std::atomic<bool> ran{false};
};

ExitHooks& exit_hooks() {
  // Never destroyed: exit_now may run while static destructors do.
  static auto* const table = new ExitHooks();
  return *table;
}

}  // namespace

bool at_exit_now(Hook hook) noexcept {
  ExitHooks& table = exit_hooks();
  const std::lock_guard<std::mutex> lock(table.mutex);
  if (table.count == table.hooks.size()) return false;
  table.hooks[table.count++] = hook;
  return true;
}

namespace detail {

void run_exit_hooks(EndBy end) noexcept {
  // Once an interrupt has reached the process it decides how the process
  // ends, also over an error that the interrupt caused itself (the reader
  // of the report got the same signal and went away).
  if (end != EndBy::interrupt && interrupt_received()) await_interrupt_end();
  ExitHooks& table = exit_hooks();
  // Only the first of several threads that end the process at once runs
  // the hooks and ends it. The others wait for that end: returning, they
  // would end the process with their own status while the hooks still run.
  if (table.ran.exchange(true)) {
    for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
  }
  std::size_t count = 0;
  std::array<Hook, 8> hooks{};
  {
    const std::lock_guard<std::mutex> lock(table.mutex);
    count = table.count;
    hooks = table.hooks;
  }
  while (count > 0) hooks[--count]();
}

void finish_before_exit() noexcept {
  run_exit_hooks();
  std::cout.flush();
  std::cerr.flush();
  std::clog.flush();
  std::fflush(nullptr);
}

}  // namespace detail

void run_exit_hooks_before_abort() noexcept {
  detail::run_exit_hooks();
}

}  // namespace platform
