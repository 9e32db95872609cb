// POSIX only: the OS calls of named threads with a chosen stack size.
#include <pthread.h>
#include <unistd.h>
#if defined(__linux__)
#include <sys/syscall.h>
#endif

#include <cerrno>
#include <cstring>
#include <limits>
#include <optional>

#include "platform/thread.h"
#include "platform/thread_state.h"

namespace platform {
namespace {

static_assert(sizeof(pthread_t) <= sizeof(std::uintptr_t));

std::uintptr_t to_native(pthread_t handle) noexcept {
  std::uintptr_t native = 0;
  std::memcpy(&native, &handle, sizeof handle);
  return native;
}

pthread_t from_native(std::uintptr_t native) noexcept {
  pthread_t handle{};
  std::memcpy(&handle, &native, sizeof handle);
  return handle;
}

void* thread_main(void* parameter) {
  detail::run_thread(parameter);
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

Status detail::start_os_thread(std::size_t stack_size, void* parameter, std::uintptr_t& native) {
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
  pthread_t handle{};
  const int rc = ::pthread_create(&handle, &attr, &thread_main, parameter);
  ::pthread_attr_destroy(&attr);
  if (rc != 0) return os_error(rc);
  native = to_native(handle);
  return {};
}

void detail::set_os_thread_name(const std::string& name) noexcept {
#if defined(__linux__)
  // The OS keeps at most 15 bytes of a name; ours is kept whole.
  char shortened[16] = {};
  name.copy(shortened, sizeof shortened - 1);
  ::pthread_setname_np(::pthread_self(), shortened);
#elif defined(__APPLE__)
  ::pthread_setname_np(name.c_str());
#else
  (void)name;
#endif
}

void detail::join_os_thread(std::uintptr_t native) noexcept {
  ::pthread_join(from_native(native), nullptr);
}

void detail::release_os_thread(std::uintptr_t native) noexcept {
  ::pthread_detach(from_native(native));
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

}  // namespace platform
