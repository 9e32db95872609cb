// What both platforms' threads share: the state a thread and its owner
// hold, the thread-start hook, and the names threads are known by.
#include <memory>
#include <mutex>
#include <utility>

#include "platform/thread.h"
#include "platform/thread_state.h"

namespace platform {
namespace {

// Static initialisation runs on the main thread, before main.
const std::uint64_t main_thread_id = current_thread_id();

// Points into the name of the state that run_thread holds; null on a thread that run_thread did
// not start.
thread_local const std::string* this_thread_name = nullptr;

// A function-local static is built on first use, so a hook can be set even during another file's
// static initialisation.
std::mutex& hook_mutex() {
  static std::mutex m;
  return m;
}
ThreadStartHook& hook_slot() {
  static ThreadStartHook hook;
  return hook;
}

}  // namespace

void detail::run_thread(void* parameter) noexcept {
  auto* holder = static_cast<std::shared_ptr<Thread::State>*>(parameter);
  // This thread's own reference keeps the state alive when the owner's Thread is destroyed before
  // the body ends.
  const std::shared_ptr<Thread::State> state = std::move(*holder);
  delete holder;
  this_thread_name = &state->name;
  set_os_thread_name(state->name);
  try {
    // If `start` throws, the body is skipped and the thread counts as ended by an exception.
    if (state->start) state->start();
    state->body();
  } catch (...) {
    state->ended_by_exception.store(true);
  }
  // What the callables hold is released here, on their own thread.
  try {
    state->start = nullptr;
    state->body = nullptr;
  } catch (...) {
    state->ended_by_exception.store(true);
  }
  // Cleared before `state` goes out of scope, since the name may die with it.
  this_thread_name = nullptr;
}

Thread::Thread(Thread&& other) noexcept : state_(std::move(other.state_)) {}

Thread& Thread::operator=(Thread&& other) noexcept {
  if (this != &other) {
    if (state_) detail::release_os_thread(state_->native);
    state_ = std::move(other.state_);
  }
  return *this;
}

Thread::~Thread() {
  if (state_) detail::release_os_thread(state_->native);
}

// True means that an exception ended the thread. The flag is read after the join, when it can no
// longer change. The state is then dropped, so a second join returns false at once.
bool Thread::join() {
  if (!state_) return false;
  detail::join_os_thread(state_->native);
  const bool failed = state_->ended_by_exception.load();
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
    // Copied under the lock and called after it is released, so a hook may itself call
    // set_thread_start_hook without deadlock.
    hook = hook_slot();
  }
  // The hook runs here, on the spawning thread; the callable it returns runs on the new thread,
  // before the body.
  if (hook) state->start = hook();

  auto* parameter = new std::shared_ptr<Thread::State>(state);
  if (Status started = detail::start_os_thread(stack_size, parameter, state->native); !started) {
    // No thread started, so run_thread will not free the holder.
    delete parameter;
    return std::move(started).error();
  }
  Thread thread;
  thread.state_ = std::move(state);
  return thread;
}

const std::string* current_thread_name() noexcept {
  if (this_thread_name != nullptr) return this_thread_name;
  if (current_thread_id() == main_thread_id) {
    static const std::string main_name = "main";
    return &main_name;
  }
  return nullptr;
}

void set_thread_start_hook(ThreadStartHook hook) {
  std::lock_guard lock(hook_mutex());
  hook_slot() = std::move(hook);
}

}  // namespace platform
