// POSIX only: named threads with a chosen stack size.
#include <pthread.h>
#include <unistd.h>
#if defined(__linux__)
#include <sys/syscall.h>
#endif

#include <atomic>
#include <cerrno>
#include <exception>
#include <limits>
#include <mutex>
#include <optional>

#include "platform/thread.h"

namespace platform {

struct Thread::State {
  pthread_t handle{};
  std::string name;
  std::function<void()> body;
  std::function<void()> inherited;  // from the thread-start hook
  std::atomic<bool> failed{false};
};

namespace {

const pthread_t main_thread = ::pthread_self();
thread_local const std::string* this_thread_name = nullptr;

std::mutex& hook_mutex() {
  static std::mutex m;
  return m;
}
ThreadStartHook& start_hook() {
  static ThreadStartHook hook;
  return hook;
}

void* thread_main(void* arg) {
  // The thread owns one reference to its state for as long as it runs.
  auto* holder = static_cast<std::shared_ptr<Thread::State>*>(arg);
  std::shared_ptr<Thread::State> state = std::move(*holder);
  delete holder;
  this_thread_name = &state->name;
#if defined(__linux__)
  // The OS keeps at most 15 bytes of a name; ours is kept whole above.
  ::pthread_setname_np(::pthread_self(), state->name.substr(0, 15).c_str());
#elif defined(__APPLE__)
  ::pthread_setname_np(state->name.c_str());
#endif
  try {
    if (state->inherited) state->inherited();
    state->body();
  } catch (...) {
    state->failed.store(true);
  }
  state->body = nullptr;
  this_thread_name = nullptr;
  return nullptr;
}

// The request rounded up to whole pages; nothing when no address space could
// hold it (rounding would overflow).
std::optional<std::size_t> usable_stack_size(std::size_t requested) {
  const long page = ::sysconf(_SC_PAGESIZE);
  const auto page_size = static_cast<std::size_t>(page > 0 ? page : 4096);
  const auto minimum = static_cast<std::size_t>(PTHREAD_STACK_MIN);
  const std::size_t size = requested < minimum ? minimum : requested;
  if (size > std::numeric_limits<std::size_t>::max() - (page_size - 1)) return std::nullopt;
  return (size + page_size - 1) / page_size * page_size;
}

}  // namespace

Thread::Thread(Thread&& other) noexcept : state_(std::move(other.state_)) {}

Thread& Thread::operator=(Thread&& other) noexcept {
  if (this != &other) {
    if (state_) ::pthread_detach(state_->handle);
    state_ = std::move(other.state_);
  }
  return *this;
}

Thread::~Thread() {
  if (state_) ::pthread_detach(state_->handle);
}

bool Thread::join() {
  if (!state_) return false;
  ::pthread_join(state_->handle, nullptr);
  const bool failed = state_->failed.load();
  state_.reset();
  return failed;
}

Result<Thread> spawn_thread(std::string name, std::size_t stack_size, std::function<void()> body) {
  auto state = std::make_shared<Thread::State>();
  state->name = std::move(name);
  state->body = std::move(body);
  {
    std::lock_guard lock(hook_mutex());
    if (start_hook()) state->inherited = start_hook()();
  }

  // A stack larger than memory can hold is a thread the system cannot make
  // now, as pthread_create itself says of one that merely does not fit.
  const std::optional<std::size_t> usable = usable_stack_size(stack_size);
  if (!usable) return os_error(EAGAIN);
  pthread_attr_t attr;
  ::pthread_attr_init(&attr);
  if (const int rc = ::pthread_attr_setstacksize(&attr, *usable); rc != 0) {
    ::pthread_attr_destroy(&attr);
    return os_error(rc);
  }
  auto* holder = new std::shared_ptr<Thread::State>(state);
  pthread_t handle{};
  const int rc = ::pthread_create(&handle, &attr, &thread_main, holder);
  ::pthread_attr_destroy(&attr);
  if (rc != 0) {
    delete holder;
    return os_error(rc);
  }
  state->handle = handle;
  Thread thread;
  thread.state_ = std::move(state);
  return thread;
}

const std::string* current_thread_name() noexcept {
  if (this_thread_name != nullptr) return this_thread_name;
  if (::pthread_equal(::pthread_self(), main_thread)) {
    static const std::string main_name = "main";
    return &main_name;
  }
  return nullptr;
}

std::uint64_t current_thread_id() noexcept {
#if defined(__linux__)
  return static_cast<std::uint64_t>(::syscall(SYS_gettid));
#elif defined(__APPLE__)
  std::uint64_t id = 0;
  ::pthread_threadid_np(nullptr, &id);
  return id;
#else
  return reinterpret_cast<std::uint64_t>(::pthread_self());
#endif
}

void set_thread_start_hook(ThreadStartHook hook) {
  std::lock_guard lock(hook_mutex());
  start_hook() = std::move(hook);
}

}  // namespace platform
