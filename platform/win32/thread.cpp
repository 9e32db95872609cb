// Windows only: named threads with a chosen stack reservation.
#include <windows.h>

#include <array>
#include <cstddef>
#include <mutex>
#include <utility>

#include "platform/thread.h"
#include "platform/win32/thread_end.h"
#include "platform/win32/wide.h"

namespace platform {

struct Thread::State {
  HANDLE handle = nullptr;
  std::string name;
  std::function<void()> start;  // from the thread-start hook
  std::function<void()> body;
  bool ended_by_exception = false;  // written by the thread; read after join
};

namespace {

// Static initialisation runs on the main thread, before main.
const DWORD main_thread_id = GetCurrentThreadId();

thread_local const std::string* this_thread_name = nullptr;

std::mutex& hook_mutex() {
  static std::mutex m;
  return m;
}
ThreadStartHook& hook_slot() {
  static ThreadStartHook hook;
  return hook;
}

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

void run_thread(void* parameter) noexcept {
  // The thread owns one reference to its state until its body is over.
  auto state = std::move(*static_cast<std::shared_ptr<Thread::State>*>(parameter));
  delete static_cast<std::shared_ptr<Thread::State>*>(parameter);
  this_thread_name = &state->name;
  if (const auto describe = set_thread_description()) {
    try {
      describe(GetCurrentThread(), win32::to_wide(state->name).c_str());
    } catch (...) {
      // The OS name is a debugging aid only.
    }
  }
  try {
    if (state->start) state->start();
    state->body();
  } catch (...) {
    state->ended_by_exception = true;
  }
  // What the callables hold is released here, on their own thread.
  try {
    state->start = nullptr;
    state->body = nullptr;
  } catch (...) {
    state->ended_by_exception = true;
  }
  this_thread_name = nullptr;
}

DWORD WINAPI thread_main(void* parameter) {
  run_thread(parameter);
  leavers().leave();
  return 0;
}

}  // namespace

Thread::Thread(Thread&& other) noexcept : state_(std::move(other.state_)) {}

Thread& Thread::operator=(Thread&& other) noexcept {
  if (this != &other) {
    if (state_) CloseHandle(state_->handle);
    state_ = std::move(other.state_);
  }
  return *this;
}

Thread::~Thread() {
  if (state_) CloseHandle(state_->handle);
}

bool Thread::join() {
  if (!state_) return false;
  WaitForSingleObject(state_->handle, INFINITE);
  CloseHandle(state_->handle);
  const bool failed = state_->ended_by_exception;
  state_.reset();
  return failed;
}

Result<Thread> spawn_thread(std::string name, std::size_t stack_size, std::function<void()> body) {
  auto state = std::make_shared<Thread::State>();
  state->name = std::move(name);
  state->body = std::move(body);
  ThreadStartHook hook;
  {
    std::lock_guard lock(hook_mutex());
    hook = hook_slot();
  }
  if (hook) state->start = hook();

  // A reservation beyond the process's address range can never be made; the
  // system may not refuse it cleanly, so refuse it here as the shortage it is.
  if (stack_size > largest_reservation()) {
    Error error = os_error(ERROR_NOT_ENOUGH_MEMORY);
    error.kind = ErrorKind::would_block;
    return error;
  }
  auto* parameter = new std::shared_ptr<Thread::State>(state);
  const HANDLE handle = CreateThread(nullptr, stack_size, &thread_main, parameter,
                                     STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
  if (handle == nullptr) {
    const DWORD code = GetLastError();
    delete parameter;
    Error error = os_error(code);
    if (is_resource_shortage(code)) error.kind = ErrorKind::would_block;
    return error;
  }
  state->handle = handle;
  Thread thread;
  thread.state_ = std::move(state);
  return thread;
}

const std::string* current_thread_name() noexcept {
  if (this_thread_name != nullptr) return this_thread_name;
  if (GetCurrentThreadId() == main_thread_id) {
    static const std::string main_name = "main";
    return &main_name;
  }
  return nullptr;
}

std::uint64_t current_thread_id() noexcept {
  return GetCurrentThreadId();
}

void set_thread_start_hook(ThreadStartHook hook) {
  std::lock_guard lock(hook_mutex());
  hook_slot() = std::move(hook);
}

void win32::settle_threads_for_termination() noexcept {
  leavers().settle();
}

}  // namespace platform
