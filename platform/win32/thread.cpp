// Windows only: the OS calls of named threads with a chosen stack
// reservation, and the threads on their way out when the process ends.
#include <windows.h>

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <new>
#include <string>

#include "platform/thread.h"
#include "platform/thread_state.h"
#include "platform/win32/thread_end.h"
#include "platform/win32/wide.h"

namespace platform {
namespace {

using SetThreadDescriptionFn = HRESULT(WINAPI*)(HANDLE, PCWSTR);

// Looked up at run time: older systems lack the function, and a static
// import would keep the program from starting there.
SetThreadDescriptionFn set_thread_description() noexcept {
  static const SetThreadDescriptionFn fn = [] {
    const HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
    if (kernel == nullptr) return SetThreadDescriptionFn{};
    return reinterpret_cast<SetThreadDescriptionFn>(
        reinterpret_cast<void (*)()>(GetProcAddress(kernel, "SetThreadDescription")));
  }();
  return fn;
}

// Failures that say "not now", as opposed to a bad request.
bool is_resource_shortage(DWORD code) noexcept {
  return code == ERROR_NOT_ENOUGH_MEMORY || code == ERROR_OUTOFMEMORY ||
         code == ERROR_COMMITMENT_LIMIT || code == ERROR_NO_SYSTEM_RESOURCES ||
         code == ERROR_MAX_THRDS_REACHED;
}

// The size of the application's address range: no stack can be larger.
std::size_t largest_reservation() noexcept {
  static const std::size_t largest = [] {
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    return static_cast<std::size_t>(static_cast<const char*>(info.lpMaximumApplicationAddress) -
                                    static_cast<const char*>(info.lpMinimumApplicationAddress));
  }();
  return largest;
}

// The one handle of a thread, shared by its owner (join, detach) and the
// thread's own way out, and closed by whichever lets go of it last: a
// handle of its own for the way out would cost a duplication and a close,
// each a request to the system (under Wine, to its server), for every
// thread. The handle is known once CreateThread has returned it, which a
// short body can beat to its end.
struct SharedHandle {
  void* parameter = nullptr;  // run_thread's
  std::atomic<HANDLE> handle{nullptr};
  std::atomic<int> users{2};
};

void let_go(SharedHandle* shared) noexcept {
  if (shared->users.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
  if (const HANDLE handle = shared->handle.load(std::memory_order_acquire)) CloseHandle(handle);
  delete shared;
}

// The threads whose bodies have ended and that may still be on their way
// out, each by its handle, which is signalled once the system counts the
// thread as gone; and whether the process is terminating.
class Leavers {
 public:
  // The last step of a thread: listed, it ends; once the process is
  // terminating, it parks instead.
  void leave(SharedHandle* self) noexcept {
    for (;;) {
      AcquireSRWLockExclusive(&lock_);
      if (terminating_) {
        ReleaseSRWLockExclusive(&lock_);
        park();
      }
      // Pruned only when full: a wait is a request to the system (under
      // Wine, to its server), not worth making at every thread's end.
      const bool known = self->handle.load(std::memory_order_acquire) != nullptr;
      if (known && (count_ < threads_.size() || prune() > 0)) break;
      ReleaseSRWLockExclusive(&lock_);
      // The spawner is about to store the handle, or every listed thread
      // is still on its way out.
      Sleep(known ? 1 : 0);
    }
    threads_[count_++] = self;
    ReleaseSRWLockExclusive(&lock_);
  }

  void settle() noexcept {
    AcquireSRWLockExclusive(&lock_);
    const bool first = !terminating_;
    terminating_ = true;
    ReleaseSRWLockExclusive(&lock_);
    // The list no longer changes: a thread that comes to its end now parks.
    if (!first || count_ == 0) return;
    std::array<HANDLE, MAXIMUM_WAIT_OBJECTS> handles{};
    for (DWORD i = 0; i < count_; ++i) handles[i] = threads_[i]->handle.load();
    // A thread on its way out needs far less; the bound only keeps one that
    // is stuck in some library's detach code from holding the end back.
    WaitForMultipleObjects(count_, handles.data(), TRUE, settle_bound_ms);
  }

 private:
  static constexpr DWORD settle_bound_ms = 2000;

  [[noreturn]] static void park() noexcept {
    for (;;) Sleep(INFINITE);
  }

  // Drops the threads that are gone; the lock is held. Returns how many.
  DWORD prune() noexcept {
    DWORD dropped = 0;
    for (DWORD i = 0; i < count_;) {
      if (WaitForSingleObject(threads_[i]->handle.load(), 0) == WAIT_OBJECT_0) {
        let_go(threads_[i]);
        threads_[i] = threads_[--count_];
        ++dropped;
      } else {
        ++i;
      }
    }
    return dropped;
  }

  SRWLOCK lock_ = SRWLOCK_INIT;
  bool terminating_ = false;
  // As many as one wait can take.
  std::array<SharedHandle*, MAXIMUM_WAIT_OBJECTS> threads_{};
  DWORD count_ = 0;
};

// Made before any code runs and never destroyed (nothing in it needs
// destroying): threads end, and the process terminates, while static
// destructors may run.
constinit Leavers leaving_threads;

Leavers& leavers() noexcept {
  return leaving_threads;
}

DWORD WINAPI thread_main(void* start) {
  auto* const shared = static_cast<SharedHandle*>(start);
  detail::run_thread(shared->parameter);
  leavers().leave(shared);
  return 0;
}

SharedHandle* from_native(std::uintptr_t native) noexcept {
  return reinterpret_cast<SharedHandle*>(native);
}

}  // namespace

Status detail::start_os_thread(std::size_t stack_size, void* parameter, std::uintptr_t& native) {
  // A reservation beyond the process's address range can never be made; the
  // system may not refuse it cleanly, so refuse it here as the shortage it is.
  if (stack_size > largest_reservation()) {
    Error error = os_error(ERROR_NOT_ENOUGH_MEMORY);
    error.kind = ErrorKind::would_block;
    return error;
  }
  auto* const shared = new (std::nothrow) SharedHandle;
  if (shared == nullptr) {
    Error error = os_error(ERROR_NOT_ENOUGH_MEMORY);
    error.kind = ErrorKind::would_block;
    return error;
  }
  shared->parameter = parameter;
  const HANDLE handle = CreateThread(nullptr, stack_size, &thread_main, shared,
                                     STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
  if (handle == nullptr) {
    const DWORD code = GetLastError();
    delete shared;
    Error error = os_error(code);
    if (is_resource_shortage(code)) error.kind = ErrorKind::would_block;
    return error;
  }
  shared->handle.store(handle, std::memory_order_release);
  native = reinterpret_cast<std::uintptr_t>(shared);
  return {};
}

void detail::set_os_thread_name(const std::string& name) noexcept {
  // The name kept by spawn_thread is the one failure texts give; the OS's
  // copy only shows in a debugger, and setting it costs three requests to
  // the system (under Wine, to its server) per thread: given only while a
  // debugger is attached.
  if (!IsDebuggerPresent()) return;
  if (const auto describe = set_thread_description()) {
    try {
      describe(GetCurrentThread(), win32::to_wide(name).c_str());
    } catch (...) {
      // The OS name is a debugging aid only.
    }
  }
}

void detail::join_os_thread(std::uintptr_t native) noexcept {
  SharedHandle* const shared = from_native(native);
  WaitForSingleObject(shared->handle.load(std::memory_order_acquire), INFINITE);
  let_go(shared);
}

void detail::release_os_thread(std::uintptr_t native) noexcept {
  let_go(from_native(native));
}

std::uint64_t current_thread_id() noexcept {
  return GetCurrentThreadId();
}

void win32::settle_threads_for_termination() noexcept {
  leavers().settle();
}

}  // namespace platform
