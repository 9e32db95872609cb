// Windows only: the OS calls of named threads with a chosen stack
// reservation, and the threads on their way out when the process ends.
#include <windows.h>

#include <array>
#include <cstddef>
#include <cstdint>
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

// The threads whose bodies have ended and that may still be on their way
// out, each as a handle of its own that is signalled once the system
// counts the thread as gone; and whether the process is terminating.
class Leavers {
 public:
  // The last step of a thread: listed, it ends; once the process is
  // terminating, it parks instead.
  void leave() noexcept {
    HANDLE self = nullptr;
    if (!DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &self,
                         SYNCHRONIZE, FALSE, 0)) {
      self = nullptr;  // out of handles: this one thread cannot be waited for
    }
    for (;;) {
      AcquireSRWLockExclusive(&lock_);
      if (terminating_) {
        ReleaseSRWLockExclusive(&lock_);
        park();
      }
      // Pruned only when full: a wait is a request to the system (under
      // Wine, to its server), not worth making at every thread's end.
      if (self == nullptr || count_ < handles_.size() || prune() > 0) break;
      ReleaseSRWLockExclusive(&lock_);
      Sleep(1);  // every listed thread is still on its way out
    }
    if (self != nullptr) handles_[count_++] = self;
    ReleaseSRWLockExclusive(&lock_);
  }

  void settle() noexcept {
    AcquireSRWLockExclusive(&lock_);
    const bool first = !terminating_;
    terminating_ = true;
    ReleaseSRWLockExclusive(&lock_);
    // The list no longer changes: a thread that comes to its end now parks.
    if (!first || count_ == 0) return;
    // A thread on its way out needs far less; the bound only keeps one that
    // is stuck in some library's detach code from holding the end back.
    WaitForMultipleObjects(count_, handles_.data(), TRUE, settle_bound_ms);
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
      if (WaitForSingleObject(handles_[i], 0) == WAIT_OBJECT_0) {
        CloseHandle(handles_[i]);
        handles_[i] = handles_[--count_];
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
  std::array<HANDLE, MAXIMUM_WAIT_OBJECTS> handles_{};
  DWORD count_ = 0;
};

// Made before any code runs and never destroyed (nothing in it needs
// destroying): threads end, and the process terminates, while static
// destructors may run.
constinit Leavers leaving_threads;

Leavers& leavers() noexcept {
  return leaving_threads;
}

DWORD WINAPI thread_main(void* parameter) {
  detail::run_thread(parameter);
  leavers().leave();
  return 0;
}

HANDLE from_native(std::uintptr_t native) noexcept {
  return reinterpret_cast<HANDLE>(native);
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
  const HANDLE handle = CreateThread(nullptr, stack_size, &thread_main, parameter,
                                     STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
  if (handle == nullptr) {
    const DWORD code = GetLastError();
    Error error = os_error(code);
    if (is_resource_shortage(code)) error.kind = ErrorKind::would_block;
    return error;
  }
  native = reinterpret_cast<std::uintptr_t>(handle);
  return {};
}

void detail::set_os_thread_name(const std::string& name) noexcept {
  if (const auto describe = set_thread_description()) {
    try {
      describe(GetCurrentThread(), win32::to_wide(name).c_str());
    } catch (...) {
      // The OS name is a debugging aid only.
    }
  }
}

void detail::join_os_thread(std::uintptr_t native) noexcept {
  WaitForSingleObject(from_native(native), INFINITE);
  CloseHandle(from_native(native));
}

void detail::release_os_thread(std::uintptr_t native) noexcept {
  CloseHandle(from_native(native));
}

std::uint64_t current_thread_id() noexcept {
  return GetCurrentThreadId();
}

void win32::settle_threads_for_termination() noexcept {
  leavers().settle();
}

}  // namespace platform
