// POSIX only: the checker's own process.
#include <fcntl.h>
#include <unistd.h>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#if defined(__APPLE__)
#include <mach-o/dyld.h>
#endif

#include "platform/process.h"
#include "platform/process_info.h"
#include "util/utf8.h"

namespace platform {

namespace {

// A standard stream that the parent left closed must stay a failing one.
// Left free, its number would go to the next file opened (the run log, a
// pipe to a child), and the report would be written there and count as
// written. /dev/null opened for the other direction holds the number and
// fails every use with EBADF, just as the closed stream did.
void hold_closed_standard_streams() {
  for (const int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    const int direction = fd == STDIN_FILENO ? O_WRONLY : O_RDONLY;
    const int held = ::open("/dev/null", direction | O_CLOEXEC);
    // The lowest free number is taken, which is this one, the lower ones
    // being open by now.
    if (held != -1 && held != fd) {
      if (::dup2(held, fd) == fd) ::fcntl(fd, F_SETFD, FD_CLOEXEC);
      ::close(held);
    }
  }
}

}  // namespace

void init_process() {
  hold_closed_standard_streams();
  // A write to a pipe whose reader has gone, or past the file-size limit,
  // must give an error (EPIPE, EFBIG), never end the checker. Children get
  // the default dispositions back at spawn.
  if (std::signal(SIGPIPE, SIG_IGN) != SIG_ERR) detail::note_sigpipe_ignored_for_good();
  std::signal(SIGXFSZ, SIG_IGN);
  // Inherited as ignored, SIGCHLD would have the system reap every child
  // at once, and waiting for a tool's status would fail with ECHILD.
  std::signal(SIGCHLD, SIG_DFL);
}

Result<std::string> current_executable() {
#if defined(__APPLE__)
  std::uint32_t size = 0;
  _NSGetExecutablePath(nullptr, &size);
  std::string path(size, '\0');
  if (_NSGetExecutablePath(path.data(), &size) != 0) {
    return make_error(ErrorKind::other, "executable path unavailable");
  }
  path.resize(std::char_traits<char>::length(path.c_str()));
  char resolved[PATH_MAX];
  if (::realpath(path.c_str(), resolved) != nullptr) return std::string(resolved);
  return path;
#else
  std::string buffer(256, '\0');
  for (;;) {
    const ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (n < 0) return last_os_error("/proc/self/exe");
    if (static_cast<std::size_t>(n) < buffer.size()) {
      buffer.resize(static_cast<std::size_t>(n));
      return buffer;
    }
    buffer.resize(buffer.size() * 2);
  }
#endif
}

std::vector<std::string> arguments_from(int argc, char** argv) {
  std::vector<std::string> out;
  out.reserve(static_cast<std::size_t>(argc > 0 ? argc : 0));
  for (int i = 0; i < argc; ++i) out.emplace_back(argv[i] != nullptr ? argv[i] : "");
  return out;
}

std::vector<std::string> arguments_from(int argc, wchar_t** argv) {
  // Wide arguments hold code points here (wchar_t is 32 bits on POSIX).
  std::vector<std::string> out;
  out.reserve(static_cast<std::size_t>(argc > 0 ? argc : 0));
  for (int i = 0; i < argc; ++i) {
    std::string s;
    for (const wchar_t* p = argv[i]; p != nullptr && *p != 0; ++p) {
      util::append_utf8(s, static_cast<char32_t>(*p));
    }
    out.push_back(std::move(s));
  }
  return out;
}

void exit_now(int status) {
  detail::finish_before_exit();
  std::_Exit(status);
}

int end_of_main(int status) {
  detail::finish_before_exit();
  return status;
}

}  // namespace platform
