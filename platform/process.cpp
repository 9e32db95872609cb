/*
 * Checks a ProcessSpec for text that cannot be passed to a new process, and moves ownership of
 * pipe ends and child handles between objects. A moved-from object is left holding -1, so a handle
 * has one owner at a time.
 */
#include "platform/process.h"

#include <string_view>
#include <utility>

namespace platform {
namespace detail {

Status check_passable(const ProcessSpec& spec) {
  const auto has_nul = [](std::string_view text) {
    return text.find('\0') != std::string_view::npos;
  };
  if (has_nul(spec.program)) {
    return make_error(ErrorKind::invalid_input, "program name holds a NUL character");
  }
  for (const std::string& arg : spec.arguments) {
    if (has_nul(arg)) {
      return make_error(ErrorKind::invalid_input, "argument holds a NUL character", spec.program);
    }
  }
  // "=C:" is the one kind of name with "=" in it: the first character.
  for (const auto& [name, value] : spec.environment) {
    // The search starts at index 1, so "=C:" passes and "A=B" is refused. An empty name would pass
    // that search, hence its own test.
    if (name.empty() || name.find('=', 1) != std::string::npos || has_nul(name) || has_nul(value)) {
      return make_error(ErrorKind::invalid_input, "environment variable cannot be passed", name);
    }
  }
  return {};
}

}  // namespace detail

PipeEnd& PipeEnd::operator=(PipeEnd&& other) noexcept {
  if (this != &other) {
    // Closed first, because the exchange overwrites the only copy of the old handle.
    close();
    handle_ = std::exchange(other.handle_, invalid);
  }
  return *this;
}

Status PipeEnd::read_to_end(std::string& out) {
  ByteBuffer bytes;
  Status read = read_to_end(bytes);
  // Done even when the read failed, so that `out` still gets the bytes that came before the error.
  bytes.move_into(out);
  return read;
}

ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : stdin_pipe(std::move(other.stdin_pipe)),
      stdout_pipe(std::move(other.stdout_pipe)),
      stderr_pipe(std::move(other.stderr_pipe)),
      handle_(std::exchange(other.handle_, -1)) {}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
  if (this != &other) {
    // Only the process handle needs this; the pipe assignments below close the old ends
    // themselves.
    release_handle();
    stdin_pipe = std::move(other.stdin_pipe);
    stdout_pipe = std::move(other.stdout_pipe);
    stderr_pipe = std::move(other.stderr_pipe);
    handle_ = std::exchange(other.handle_, -1);
  }
  return *this;
}

ChildProcess::~ChildProcess() {
  release_handle();
}

}  // namespace platform
