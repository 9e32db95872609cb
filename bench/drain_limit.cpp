// POSIX only: the plainest way to take in a child's two output streams at
// once, as the yardstick for the launch layer with large outputs. It makes
// its pipes and starts the child with raw calls, reads each stream on its
// own thread straight into a malloc'd buffer that realloc grows (large
// blocks move by remapping, not copying), and checks the byte counts.
//
//   bench_drain_limit [--discard] EXPECTED_STDOUT EXPECTED_STDERR PROGRAM [ARG...]
//
// --discard reads into one small buffer and keeps nothing: the cost of the
// pipes alone. The child's standard input is closed at once.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

struct Taken {
  char* data = nullptr;
  std::size_t size = 0;
  bool ok = false;
};

void take(int fd, bool discard, Taken& taken) {
  std::size_t capacity = 0;
  char small[64 * 1024];
  for (;;) {
    char* into = small;
    std::size_t room = sizeof small;
    if (!discard) {
      if (taken.size == capacity) {
        capacity = capacity == 0 ? std::size_t{64} * 1024 : capacity * 2;
        void* grown = std::realloc(taken.data, capacity);
        if (grown == nullptr) return;
        taken.data = static_cast<char*>(grown);
      }
      into = taken.data + taken.size;
      room = capacity - taken.size;
    }
    const ssize_t n = ::read(fd, into, room);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      return;
    }
    taken.size += static_cast<std::size_t>(n);
  }
  taken.ok = true;
}

}  // namespace

int main(int argc, char** argv) {
  int first = 1;
  bool discard = false;
  if (argc > 1 && std::strcmp(argv[1], "--discard") == 0) {
    discard = true;
    first = 2;
  }
  if (argc - first < 3) {
    std::fputs(
        "usage: bench_drain_limit [--discard] EXPECTED_STDOUT EXPECTED_STDERR PROGRAM [ARG...]\n",
        stderr);
    return 2;
  }
  const auto expected_out = std::strtoull(argv[first], nullptr, 10);
  const auto expected_err = std::strtoull(argv[first + 1], nullptr, 10);
  char** child_argv = argv + first + 2;

  int in[2];
  int out[2];
  int err[2];
  if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) {
    return 2;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err[1], 2);
  pid_t pid = -1;
  if (::posix_spawn(&pid, child_argv[0], &actions, nullptr, child_argv, environ) != 0) return 2;
  posix_spawn_file_actions_destroy(&actions);
  ::close(in[0]);
  ::close(out[1]);
  ::close(err[1]);
  ::close(in[1]);

  Taken taken_out;
  Taken taken_err;
  std::thread out_reader(take, out[0], discard, std::ref(taken_out));
  std::thread err_reader(take, err[0], discard, std::ref(taken_err));
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  out_reader.join();
  err_reader.join();
  const bool whole = taken_out.ok && taken_err.ok && taken_out.size == expected_out &&
                     taken_err.size == expected_err;
  std::free(taken_out.data);
  std::free(taken_err.data);
  if (!whole || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "bench_drain_limit: got %zu and %zu bytes, status %d\n", taken_out.size,
                 taken_err.size, status);
    return 1;
  }
  return 0;
}
