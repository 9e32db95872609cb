#pragma once
// Errors of the platform layer: a kind, the OS error code and message, and
// an optional attached path. `Result<T>` and `Status` carry them.

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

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

template <class T>
class [[nodiscard]] Result {
 public:
  // A result is made from its value or its error where it is returned.
  // NOLINTNEXTLINE(google-explicit-constructor)
  Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}
  // NOLINTNEXTLINE(google-explicit-constructor)
  Result(Error error) : v_(std::in_place_index<1>, std::move(error)) {}

  bool ok() const noexcept { return v_.index() == 0; }
  explicit operator bool() const noexcept { return ok(); }

  T& value() & { return std::get<0>(v_); }
  const T& value() const& { return std::get<0>(v_); }
  T&& value() && { return std::get<0>(std::move(v_)); }
  T* operator->() { return &std::get<0>(v_); }
  const T* operator->() const { return &std::get<0>(v_); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }

  const Error& error() const& { return std::get<1>(v_); }
  Error&& error() && { return std::get<1>(std::move(v_)); }

 private:
  std::variant<T, Error> v_;
};

class [[nodiscard]] Status {
 public:
  Status() = default;
  // NOLINTNEXTLINE(google-explicit-constructor)
  Status(Error error) : error_(std::move(error)), failed_(true) {}
  static Status success() { return {}; }

  bool ok() const noexcept { return !failed_; }
  explicit operator bool() const noexcept { return ok(); }
  const Error& error() const& { return error_; }
  Error&& error() && { return std::move(error_); }

 private:
  Error error_;
  bool failed_ = false;
};

}  // namespace platform
