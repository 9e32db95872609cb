#pragma once
// Named threads with a chosen stack size.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/error.h"

namespace platform {

class Thread {
 public:
  Thread() = default;
  Thread(Thread&& other) noexcept;
  Thread& operator=(Thread&& other) noexcept;
  Thread(const Thread&) = delete;
  Thread& operator=(const Thread&) = delete;
  // A thread that was never joined is detached.
  ~Thread();

  // Waits for the thread to end. True when its body ended by an exception
  // (which the thread caught and dropped).
  bool join();
  bool joinable() const noexcept { return state_ != nullptr; }

  struct State;

 private:
  friend Result<Thread> spawn_thread(std::string name, std::size_t stack_size,
                                     std::function<void()> body);
  std::shared_ptr<State> state_;
};

// Starts `body` on a new thread called `name` (kept in full for
// current_thread_name; the OS name may be shortened) with a stack of
// `stack_size` bytes. When the system cannot make a thread now, the error
// has the kind would_block.
Result<Thread> spawn_thread(std::string name, std::size_t stack_size, std::function<void()> body);

// The name given at spawn_thread; "main" on the main thread; nullptr on
// other threads.
const std::string* current_thread_name() noexcept;

// The operating system's numeric id of the calling thread.
std::uint64_t current_thread_id() noexcept;

// The thread-start hook: called on the starting thread by spawn_thread; the
// callable it returns (if any) runs first on the new thread.
using ThreadStartHook = std::function<std::function<void()>()>;
void set_thread_start_hook(ThreadStartHook hook);

}  // namespace platform
