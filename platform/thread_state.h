#pragma once
// What spawn_thread keeps of a thread on both platforms, and the few OS
// calls each platform gives for it (posix/thread.cpp, win32/thread.cpp).

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "platform/error.h"
#include "platform/thread.h"

namespace platform {

struct Thread::State {
  std::uintptr_t native = 0;  // the thread as its platform knows it (posix/, win32/)
  std::string name;
  std::function<void()> start;  // from the thread-start hook
  std::function<void()> body;
  std::atomic<bool> ended_by_exception{false};
};

namespace detail {

// The whole life of a spawned thread, on that thread: `parameter` is the
// thread's own reference to its state (a heap-held std::shared_ptr), which
// this takes over and drops before it returns.
void run_thread(void* parameter) noexcept;

// Each platform's part. start_os_thread makes a thread with a stack of
// `stack_size` bytes that calls run_thread(parameter) and then ends, and
// stores its handle in `native`; when the system cannot make one now, the
// error has the kind would_block. The parameter stays the caller's when
// it fails.
Status start_os_thread(std::size_t stack_size, void* parameter, std::uintptr_t& native);
// Gives the calling thread its OS name (a debugging aid only; may shorten).
void set_os_thread_name(const std::string& name) noexcept;
void join_os_thread(std::uintptr_t native) noexcept;
// Lets the thread run on without anyone waiting for it.
void release_os_thread(std::uintptr_t native) noexcept;

}  // namespace detail
}  // namespace platform
