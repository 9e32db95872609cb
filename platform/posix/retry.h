#pragma once
// POSIX only: a call that a signal handler interrupted before it did
// anything is made again. Every system call of this layer that can fail
// with EINTR goes through here, so that no signal (the checker's own
// interrupt handling, a profiler's timer, a stopped-and-continued job)
// turns into a spurious failure.

#include <cerrno>

namespace platform::posix {

// Calls `call` until it returns something other than -1 (or a negative
// value, for calls that return a count) with errno EINTR; returns that.
template <class Call>
auto retry_eintr(Call&& call) {
  auto result = call();
  while (result < 0 && errno == EINTR) result = call();
  return result;
}

}  // namespace platform::posix
