#pragma once
// Child processes with all three standard streams piped.

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/byte_buffer.h"
#include "platform/error.h"

namespace platform {

// One end of a pipe, owned; closed when released.
class PipeEnd {
 public:
  PipeEnd() = default;
  explicit PipeEnd(std::intptr_t handle) : handle_(handle) {}
  PipeEnd(PipeEnd&& other) noexcept : handle_(std::exchange(other.handle_, invalid)) {}
  PipeEnd& operator=(PipeEnd&& other) noexcept;
  PipeEnd(const PipeEnd&) = delete;
  PipeEnd& operator=(const PipeEnd&) = delete;
  ~PipeEnd() { close(); }

  // Writes every byte; retries interrupted calls. A reader that has gone
  // gives the kind broken_pipe (never a signal).
  Status write_all(std::string_view bytes);

  // Reads until end of stream, appending to `out`. The buffer form reads
  // straight into `out`'s room and copies nothing; the string form reads
  // into a buffer and copies it over once at the end. On an error `out`
  // holds what was read before it.
  Status read_to_end(ByteBuffer& out);
  Status read_to_end(std::string& out);

  void close() noexcept;
  bool is_open() const noexcept { return handle_ != invalid; }

 private:
  static constexpr std::intptr_t invalid = -1;
  std::intptr_t handle_ = invalid;
};

struct ProcessSpec {
  // The program: a path with a directory part, started as exactly that
  // file and never searched for; or a bare name (a command such as a
  // launcher), searched the way the platform's process creation searches.
  std::string program;
  // The arguments after the program name, each passed unchanged. None may
  // hold a NUL character.
  std::vector<std::string> arguments;
  // Set on top of the inherited environment, in order; a later entry for
  // the same name wins. A name must be non-empty and hold no "=" after its
  // first character; neither name nor value may hold a NUL character.
  std::vector<std::pair<std::string, std::string>> environment;
};

// A started child. Its pipe ends are the parent's: write to stdin_pipe,
// read from stdout_pipe and stderr_pipe.
class ChildProcess {
 public:
  ChildProcess() = default;
  ChildProcess(ChildProcess&& other) noexcept;
  ChildProcess& operator=(ChildProcess&& other) noexcept;
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  ~ChildProcess();  // never kills the child

  // Waits without a time limit and gives the exit code: on Windows as
  // GetExitCodeProcess reports it; on POSIX the exit status, or 128 plus the
  // signal number for a child ended by a signal.
  Result<std::uint32_t> wait();

  PipeEnd stdin_pipe;
  PipeEnd stdout_pipe;
  PipeEnd stderr_pipe;

 private:
  friend Result<ChildProcess> spawn_piped(const ProcessSpec& spec);
  // Gives back what the handle holds, without ending the child; the handle
  // is -1 afterwards.
  void release_handle() noexcept;

  std::intptr_t handle_ = -1;  // process handle (Windows) or pid (POSIX)
};

// Starts the child with three fresh pipes. The child inherits exactly its
// own three pipe ends and nothing of concurrent launches. A program, an
// argument or an environment entry that cannot be passed as it stands is
// refused with the kind invalid_input before anything starts.
Result<ChildProcess> spawn_piped(const ProcessSpec& spec);

namespace detail {
// The checks of spawn_piped that both platforms share: a NUL in the
// program, an argument or an environment entry, or an environment name
// that is empty or holds "=" after its first character.
Status check_passable(const ProcessSpec& spec);
// POSIX only: the process's set-up has ignored SIGPIPE and nothing restores it,
// so a pipe write need not hold the signal back on its thread.
void note_sigpipe_ignored_for_good() noexcept;
}  // namespace detail

// `path` made absolute against the current directory, the way starting it
// would resolve it; nothing is searched and nothing needs to exist there.
Result<std::string> absolute_program_path(const std::string& path);

// Whether a start failed because the file is no program this system runs
// by itself (on POSIX, for instance, a Windows executable).
bool is_exec_format_error(const Error& error) noexcept;

// Whether the file at `path` is a program that process creation starts by
// itself. On Windows: whether it begins with the executable header "MZ".
// Anything else is refused by Windows, or started by it through another
// program (a batch file, by the command interpreter, which splits the
// command line by other rules), or, under Wine, started as a program of the
// host, with the host's environment and outside the checker's pipes. An
// error when the file cannot be read. Elsewhere the system decides as it
// starts the file, and this is always true.
Result<bool> starts_by_itself(const std::string& path);

}  // namespace platform
