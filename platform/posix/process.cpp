// POSIX only: child processes with piped standard streams.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstddef>
#include <string_view>

#include "platform/env.h"
#include "platform/fs.h"
#include "platform/posix/os_calls.h"
#include "platform/posix/retry.h"
#include "platform/process.h"
#include "platform/write_loop.h"

namespace platform {
namespace {

int fd_of(std::intptr_t handle) noexcept {
  return static_cast<int>(handle);
}

// Set once the process's own set-up has ignored SIGPIPE for good.
std::atomic<bool> sigpipe_ignored_for_good{false};

// Writing to a pipe whose reader has gone raises SIGPIPE on the writing
// thread. The checker ignores the signal process-wide from its start, and
// then nothing need be done; but this write must stay harmless in any
// process (a test program, a library user), so there the signal is held
// back on this thread and a SIGPIPE that the write itself raised is
// consumed before the mask is restored.
class SigpipeGuard {
 public:
  SigpipeGuard() noexcept {
    if (sigpipe_ignored_for_good.load(std::memory_order_relaxed)) return;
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
  if (posix::sys::make_pipe(fds, O_CLOEXEC) != 0) return last_os_error();
  p.read_end = fds[0];
  p.write_end = fds[1];
  if (!move_above_standard(p.read_end) || !move_above_standard(p.write_end)) {
    return last_os_error();
  }
  return {};
}

// The inherited environment as it stands, with the overrides laid over it
// in order (a later override of the same name wins); an inherited entry
// keeps its place, also one without "=", which is passed on unchanged.
std::vector<std::string> child_environment(
    const std::vector<std::pair<std::string, std::string>>& overrides) {
  std::vector<std::string> out = env_entries();
  for (const auto& [name, value] : overrides) {
    std::string entry = name;
    entry += '=';
    entry += value;
    bool replaced = false;
    for (std::string& inherited : out) {
      const std::string_view inherited_name =
          std::string_view(inherited).substr(0, inherited.find('='));
      if (env_names_equal(inherited_name, name)) {
        inherited = entry;
        replaced = true;
      }
    }
    if (!replaced) out.push_back(std::move(entry));
  }
  return out;
}

std::vector<char*> pointers_to(std::vector<std::string>& strings) {
  std::vector<char*> out;
  out.reserve(strings.size() + 1);
  for (auto& s : strings) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

// The signals a child gets back at their default action: the ones that the
// checker ignores for itself (see init_process), so that a write to a
// closed pipe or past the file-size limit ends the tool as it would
// anywhere else. The one place that lists them.
sigset_t signals_reset_in_child() noexcept {
  sigset_t reset;
  sigemptyset(&reset);
  sigaddset(&reset, SIGPIPE);
  sigaddset(&reset, SIGXFSZ);
  return reset;
}

// The set handed to the spawn as "set to default", taken once per process.
// A child's signals all start at their default, except the ones this
// process was started with ignored (as under nohup), which exec passes on
// ignored; the ones in signals_reset_in_child are reset even then. Naming
// every other signal here spares the child's side of the spawn a query of
// each signal's disposition at every launch (two calls a signal instead of
// one); a handler never survives exec, so what it would have found there
// is the default or an ignore, and the ignores are the ones left out. The
// checker sets its dispositions up before its first launch.
const sigset_t& child_signal_defaults() {
  static const sigset_t defaults = [] {
    sigset_t set = signals_reset_in_child();
    for (int sig = 1; sig < NSIG; ++sig) {
      if (sig == SIGKILL || sig == SIGSTOP || sigismember(&set, sig) == 1) continue;
      struct sigaction current {};
      // sigaddset refuses the C library's own signals: left to the spawn.
      if (::sigaction(sig, nullptr, &current) != 0 || current.sa_handler == SIG_IGN) continue;
      sigaddset(&set, sig);
    }
    return set;
  }();
  return defaults;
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
    // The child starts with no signal blocked (the spawning thread may
    // block some) and with the signals the checker ignores at their default.
    if (int rc = ::posix_spawnattr_setsigdefault(&attr_, &child_signal_defaults()); rc != 0) {
      return rc;
    }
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

// A buffer fills up before it grows: a read needs room for a page only.
constexpr std::size_t min_read_room = std::size_t{4} << 10;

}  // namespace

void detail::note_sigpipe_ignored_for_good() noexcept {
  sigpipe_ignored_for_good.store(true, std::memory_order_relaxed);
}

Status PipeEnd::write_all(std::string_view bytes) {
  if (!is_open()) return make_error(ErrorKind::invalid_input, "pipe end is closed");
  SigpipeGuard guard;
  return detail::write_in_pieces(bytes, [&](std::string_view rest) -> Result<std::size_t> {
    const ssize_t n = posix::retry_eintr(
        [&] { return posix::sys::write(fd_of(handle_), rest.data(), rest.size()); });
    if (n >= 0) return static_cast<std::size_t>(n);
    const int code = errno;
    if (code == EPIPE) guard.note_broken_pipe();
    return os_error(code);
  });
}

Status PipeEnd::read_to_end(ByteBuffer& out) {
  if (!is_open()) return make_error(ErrorKind::invalid_input, "pipe end is closed");
  for (;;) {
    if (Status room = out.make_room(min_read_room); !room) return room;
    const ssize_t n =
        posix::retry_eintr([&] { return posix::sys::read(fd_of(handle_), out.end(), out.room()); });
    if (n == 0) return {};
    if (n < 0) return last_os_error();
    out.extend(static_cast<std::size_t>(n));
  }
}

void PipeEnd::close() noexcept {
  if (handle_ != invalid) {
    ::close(fd_of(handle_));
    handle_ = invalid;
  }
}

// A pid holds nothing to give back: a child that was never waited for
// stays a zombie until the checker ends; it is never killed.
void ChildProcess::release_handle() noexcept {
  handle_ = -1;
}

Result<std::uint32_t> ChildProcess::wait() {
  if (handle_ < 0) return make_error(ErrorKind::invalid_input, "no child process to wait for");
  const auto pid = static_cast<pid_t>(handle_);
  int status = 0;
  if (posix::retry_eintr([&] { return ::waitpid(pid, &status, 0); }) != pid) return last_os_error();
  handle_ = -1;
  if (WIFEXITED(status)) return static_cast<std::uint32_t>(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) return 128U + static_cast<std::uint32_t>(WTERMSIG(status));
  return static_cast<std::uint32_t>(status);
}

Result<ChildProcess> spawn_piped(const ProcessSpec& spec) {
  // The C strings below would silently cut such values short.
  if (Status passable = detail::check_passable(spec); !passable) {
    return std::move(passable).error();
  }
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
  // Only a bare name is searched on PATH; a path is that file.
  const bool bare = spec.program.find('/') == std::string::npos;
  const int rc = bare ? ::posix_spawnp(&pid, spec.program.c_str(), setup.actions(), setup.attr(),
                                       argv.data(), envp.data())
                      : ::posix_spawn(&pid, spec.program.c_str(), setup.actions(), setup.attr(),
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

Result<std::string> absolute_program_path(const std::string& path) {
  if (!path.empty() && path.front() == '/') return path;
  auto cwd = current_directory();
  if (!cwd.ok()) return std::move(cwd).error();
  std::string out = std::move(cwd).value();
  if (out.empty() || out.back() != '/') out += '/';
  out += path;
  return out;
}

bool is_exec_format_error(const Error& error) noexcept {
  return error.code == ENOEXEC;
}

Result<bool> starts_by_itself(const std::string& /*path*/) {
  // exec decides, and says so with ENOEXEC.
  return true;
}

}  // namespace platform
