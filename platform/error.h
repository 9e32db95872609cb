#pragma once
// Errors of the platform layer: a kind, the OS error code and message, and
// an optional attached path. `Result<T>` and `Status` carry them.

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "util/result.h"

namespace platform {

enum class ErrorKind {
  not_found,
  permission_denied,
  already_exists,
  address_in_use,
  would_block,
  broken_pipe,
  interrupted,
  invalid_input,
  invalid_data,
  unexpected_eof,
  not_a_directory,
  is_a_directory,
  directory_not_empty,
  read_only_filesystem,
  storage_full,
  out_of_memory,
  unsupported,
  other,
};

// Lower-case words, e.g. "not found", "already exists".
std::string_view kind_name(ErrorKind kind) noexcept;

struct Error {
  ErrorKind kind = ErrorKind::other;
  std::int64_t code = 0;  // errno or GetLastError(); 0 when the error is not the OS's
  std::string message;    // the OS's message text, or our own
  std::string path;       // the path the operation was about; empty when none

  // Diagnostic rendering, e.g.
  //   not found: No such file or directory (os error 2); path: /tmp/.tmpAbC123
  std::string describe() const;

  Error&& with_path(std::string p) && {
    path = std::move(p);
    return std::move(*this);
  }
};

// The error the OS reports for its last failed call on this thread
// (errno on POSIX, GetLastError on Windows).
Error last_os_error(std::string path = {});
// An OS error from a known code.
Error os_error(std::int64_t code, std::string path = {});
// An error of our own, without an OS code.
Error make_error(ErrorKind kind, std::string message, std::string path = {});

// What a platform call hands back: its value, or the Error of why not.
template <class T>
using Result = util::Result<T, Error>;
// A platform call with nothing to hand back.
using Status = util::Result<void, Error>;

}  // namespace platform
