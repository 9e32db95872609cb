// POSIX only: child processes with piped standard streams.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>

#include "platform/env.h"
#include "platform/process.h"

namespace platform {
namespace {

int fd_of(std::intptr_t handle) noexcept {
  return static_cast<int>(handle);
}

// Writing to a pipe whose reader has gone raises SIGPIPE on the writing
// thread. The checker ignores the signal process-wide, but this write must
// stay harmless in any process (a test program, a library user), so the
// signal is held back on this thread and a SIGPIPE that the write itself
// raised is consumed before the mask is restored.
class SigpipeGuard {
 public:
  SigpipeGuard() noexcept {
    sigemptyset(&pipe_only_);
    sigaddset(&pipe_only_, SIGPIPE);
    sigset_t pending;
    sigemptyset(&pending);
    was_pending_ = ::sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) == 1;
    active_ = ::pthread_sigmask(SIG_BLOCK, &pipe_only_, &saved_) == 0;
  }
  SigpipeGuard(const SigpipeGuard&) = delete;
  SigpipeGuard& operator=(const SigpipeGuard&) = delete;

  ~SigpipeGuard() {
    if (!active_) return;
    if (raised_ && !was_pending_) {
      // Only taken when it is there: sigwait would block otherwise. A
      // process that ignores SIGPIPE may not have queued one at all.
      sigset_t pending;
      sigemptyset(&pending);
      if (::sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) == 1) {
        int taken = 0;
        ::sigwait(&pipe_only_, &taken);
      }
    }
    ::pthread_sigmask(SIG_SETMASK, &saved_, nullptr);
  }

  void note_broken_pipe() noexcept { raised_ = true; }

 private:
  sigset_t pipe_only_{};
  sigset_t saved_{};
  bool was_pending_ = false;
  bool active_ = false;
  bool raised_ = false;
};

void close_fd(int& fd) noexcept {
  if (fd >= 0) {
    // Not retried on EINTR: the descriptor is released either way.
    ::close(fd);
    fd = -1;
  }
}

// Keeps `fd` clear of the standard descriptors 0 to 2. When the checker
// runs with one of them closed, a new pipe can land there, and the dup2
// onto that number in the child would then be a no-op that keeps the
// close-on-exec flag, leaving the child without that stream.
bool move_above_standard(int& fd) noexcept {
  if (fd > 2) return true;
  const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
  if (moved < 0) return false;
  close_fd(fd);
  fd = moved;
  return true;
}

struct Pipe {
  int read_end = -1;
  int write_end = -1;
  ~Pipe() {
    close_fd(read_end);
    close_fd(write_end);
  }
};

// Close-on-exec from the start, so that a launch on another thread never
// lets its child inherit this launch's ends.
Status make_pipe(Pipe& p) {
  int fds[2];
#if defined(__APPLE__)
  // No pipe2 here; the window between pipe and fcntl is the best available.
  if (::pipe(fds) != 0) return last_os_error();
  ::fcntl(fds[0], F_SETFD, FD_CLOEXEC);
  ::fcntl(fds[1], F_SETFD, FD_CLOEXEC);
#else
  if (::pipe2(fds, O_CLOEXEC) != 0) return last_os_error();
#endif
  p.read_end = fds[0];
  p.write_end = fds[1];
  if (!move_above_standard(p.read_end) || !move_above_standard(p.write_end)) {
    return last_os_error();
  }
  return {};
}

// "NAME=value" strings: the inherited environment with the overrides laid
// over it in order (a later override of the same name wins); an inherited
// variable keeps its place.
std::vector<std::string> child_environment(
    const std::vector<std::pair<std::string, std::string>>& overrides) {
  std::vector<std::pair<std::string, std::string>> vars = env_list();
  for (const auto& [name, value] : overrides) {
    bool replaced = false;
    for (auto& var : vars) {
      if (env_names_equal(var.first, name)) {
        var.second = value;
        replaced = true;
      }
    }
    if (!replaced) vars.emplace_back(name, value);
  }
  std::vector<std::string> out;
  out.reserve(vars.size());
  for (const auto& [name, value] : vars) out.push_back(name + '=' + value);
  return out;
}

std::vector<char*> pointers_to(std::vector<std::string>& strings) {
  std::vector<char*> out;
  out.reserve(strings.size() + 1);
  for (auto& s : strings) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

class SpawnSetup {
 public:
  SpawnSetup() {
    actions_ok_ = ::posix_spawn_file_actions_init(&actions_) == 0;
    attr_ok_ = ::posix_spawnattr_init(&attr_) == 0;
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;
  ~SpawnSetup() {
    if (actions_ok_) ::posix_spawn_file_actions_destroy(&actions_);
    if (attr_ok_) ::posix_spawnattr_destroy(&attr_);
  }

  // 0 or an errno value.
  int prepare(int stdin_fd, int stdout_fd, int stderr_fd) {
    if (!actions_ok_ || !attr_ok_) return ENOMEM;
    if (int rc = ::posix_spawn_file_actions_adddup2(&actions_, stdin_fd, 0); rc != 0) return rc;
    if (int rc = ::posix_spawn_file_actions_adddup2(&actions_, stdout_fd, 1); rc != 0) return rc;
    if (int rc = ::posix_spawn_file_actions_adddup2(&actions_, stderr_fd, 2); rc != 0) return rc;
    // The child starts with SIGPIPE at its default (the checker ignores it)
    // and with no signal blocked (the spawning thread may block some).
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    if (int rc = ::posix_spawnattr_setsigdefault(&attr_, &defaults); rc != 0) return rc;
    sigset_t none;
    sigemptyset(&none);
    if (int rc = ::posix_spawnattr_setsigmask(&attr_, &none); rc != 0) return rc;
    const short flags = POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK;
    return ::posix_spawnattr_setflags(&attr_, flags);
  }

  const posix_spawn_file_actions_t* actions() const { return &actions_; }
  const posix_spawnattr_t* attr() const { return &attr_; }

 private:
  posix_spawn_file_actions_t actions_{};
  posix_spawnattr_t attr_{};
  bool actions_ok_ = false;
  bool attr_ok_ = false;
};

// ThreadSanitizer does not follow mremap: its record of the moved pages
// goes stale and it reports races between unrelated later mappings. Its
// builds read large streams the plain way.
#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define INTAKE_NO_SPILL 1
#endif
#endif
#if defined(__SANITIZE_THREAD__)
#define INTAKE_NO_SPILL 1
#endif
#if defined(__linux__) && !defined(INTAKE_NO_SPILL)
#define INTAKE_SPILL_TO_MAPPING 1
#endif

#if defined(INTAKE_SPILL_TO_MAPPING)
// Past this size a stream is read into an anonymous mapping instead of
// being appended to the string. Appending copies every byte once from the
// read buffer and again each time the string doubles, and while it
// doubles it holds the old and the new buffer at once: up to twice the
// stream's size. The mapping grows by remapping its pages, is read into
// directly, and is copied into the string once at the end, a piece at a
// time, each piece unmapped as soon as it is copied.
constexpr std::size_t spill_threshold = std::size_t{1} << 20;
constexpr std::size_t spill_piece = std::size_t{1} << 20;

class Spill {
 public:
  Spill() = default;
  Spill(const Spill&) = delete;
  Spill& operator=(const Spill&) = delete;
  ~Spill() {
    if (base_ != nullptr && capacity_ > released_)
      ::munmap(base_ + released_, capacity_ - released_);
  }

  // Room for at least one more read; false when no memory is left.
  bool make_room() {
    if (size_ < capacity_) return true;
    const std::size_t grown = capacity_ == 0 ? std::size_t{8} << 20 : capacity_ * 2;
    void* p = capacity_ == 0 ? ::mmap(nullptr, grown, PROT_READ | PROT_WRITE,
                                      MAP_PRIVATE | MAP_ANONYMOUS, -1, 0)
                             : ::mremap(base_, capacity_, grown, MREMAP_MAYMOVE);
    if (p == MAP_FAILED) return false;
    base_ = static_cast<char*>(p);
    capacity_ = grown;
    return true;
  }
  char* end() noexcept { return base_ + size_; }
  std::size_t room() const noexcept { return capacity_ - size_; }
  void grew(std::size_t n) noexcept { size_ += n; }

  void move_into(std::string& out) {
    out.reserve(out.size() + size_);
    while (released_ < size_) {
      const std::size_t n = std::min(spill_piece, size_ - released_);
      out.append(base_ + released_, n);
      if (n < spill_piece) break;  // the tail goes with the rest of the mapping
      ::munmap(base_ + released_, n);
      released_ += n;
    }
  }

 private:
  char* base_ = nullptr;
  std::size_t capacity_ = 0;
  std::size_t size_ = 0;
  std::size_t released_ = 0;  // pieces at the front already unmapped
};

Status read_rest_mapped(int fd, std::string& out) {
  Spill spill;
  for (;;) {
    if (!spill.make_room()) return last_os_error();
    const ssize_t n = ::read(fd, spill.end(), spill.room());
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      return last_os_error();
    }
    spill.grew(static_cast<std::size_t>(n));
  }
  spill.move_into(out);
  return {};
}
#endif

}  // namespace

PipeEnd& PipeEnd::operator=(PipeEnd&& other) noexcept {
  if (this != &other) {
    close();
    handle_ = std::exchange(other.handle_, invalid);
  }
  return *this;
}

Status PipeEnd::write_all(std::string_view bytes) {
  if (!is_open()) return make_error(ErrorKind::invalid_input, "pipe end is closed");
  SigpipeGuard guard;
  const char* p = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    const ssize_t n = ::write(fd_of(handle_), p, left);
    if (n < 0) {
      const int code = errno;
      if (code == EINTR) continue;
      if (code == EPIPE) guard.note_broken_pipe();
      return os_error(code);
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  return {};
}

Status PipeEnd::read_to_end(std::string& out) {
  if (!is_open()) return make_error(ErrorKind::invalid_input, "pipe end is closed");
  char buffer[64 * 1024];
  for (;;) {
#if defined(INTAKE_SPILL_TO_MAPPING)
    // A large stream goes on in a mapping that grows without copying.
    if (out.size() >= spill_threshold) return read_rest_mapped(fd_of(handle_), out);
#endif
    const ssize_t n = ::read(fd_of(handle_), buffer, sizeof buffer);
    if (n == 0) return {};
    if (n < 0) {
      if (errno == EINTR) continue;
      return last_os_error();
    }
    out.append(buffer, static_cast<std::size_t>(n));
  }
}

void PipeEnd::close() noexcept {
  if (handle_ != invalid) {
    ::close(fd_of(handle_));
    handle_ = invalid;
  }
}

ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : stdin_pipe(std::move(other.stdin_pipe)),
      stdout_pipe(std::move(other.stdout_pipe)),
      stderr_pipe(std::move(other.stderr_pipe)),
      handle_(std::exchange(other.handle_, -1)) {}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
  if (this != &other) {
    stdin_pipe = std::move(other.stdin_pipe);
    stdout_pipe = std::move(other.stdout_pipe);
    stderr_pipe = std::move(other.stderr_pipe);
    handle_ = std::exchange(other.handle_, -1);
  }
  return *this;
}

// A child that was never waited for stays a zombie until the checker ends;
// it is never killed.
ChildProcess::~ChildProcess() = default;

Result<std::uint32_t> ChildProcess::wait() {
  if (handle_ < 0) return make_error(ErrorKind::invalid_input, "no child process to wait for");
  const auto pid = static_cast<pid_t>(handle_);
  int status = 0;
  for (;;) {
    const pid_t rc = ::waitpid(pid, &status, 0);
    if (rc == pid) break;
    if (rc < 0 && errno == EINTR) continue;
    return last_os_error();
  }
  handle_ = -1;
  if (WIFEXITED(status)) return static_cast<std::uint32_t>(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) return 128U + static_cast<std::uint32_t>(WTERMSIG(status));
  return static_cast<std::uint32_t>(status);
}

Result<ChildProcess> spawn_piped(const ProcessSpec& spec) {
  Pipe in;
  Pipe out;
  Pipe err;
  if (Status s = make_pipe(in); !s) return std::move(s).error();
  if (Status s = make_pipe(out); !s) return std::move(s).error();
  if (Status s = make_pipe(err); !s) return std::move(s).error();

  SpawnSetup setup;
  if (int rc = setup.prepare(in.read_end, out.write_end, err.write_end); rc != 0) {
    return os_error(rc);
  }

  std::vector<std::string> argv_strings;
  argv_strings.reserve(spec.arguments.size() + 1);
  argv_strings.push_back(spec.program);
  argv_strings.insert(argv_strings.end(), spec.arguments.begin(), spec.arguments.end());
  std::vector<char*> argv = pointers_to(argv_strings);
  std::vector<std::string> env_strings = child_environment(spec.environment);
  std::vector<char*> envp = pointers_to(env_strings);

  pid_t pid = -1;
  // posix_spawnp searches PATH only for a name without a slash.
  const int rc = ::posix_spawnp(&pid, spec.program.c_str(), setup.actions(), setup.attr(),
                                argv.data(), envp.data());
  if (rc != 0) return os_error(rc, spec.program);

  ChildProcess child;
  child.handle_ = static_cast<std::intptr_t>(pid);
  child.stdin_pipe = PipeEnd(std::exchange(in.write_end, -1));
  child.stdout_pipe = PipeEnd(std::exchange(out.read_end, -1));
  child.stderr_pipe = PipeEnd(std::exchange(err.read_end, -1));
  // The child's ends close here, with the Pipe holders: only the child
  // keeps them, so end of stream comes when the child exits.
  return child;
}

}  // namespace platform
