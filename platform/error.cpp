/*
 * Builds errors that have no OS code and renders errors of both sorts as text. The rendering opens
 * with the words for the kind and then adds a part for each further field that is set.
 */
#include "platform/error.h"

namespace platform {

std::string_view kind_name(ErrorKind kind) noexcept {
  switch (kind) {
    case ErrorKind::not_found:
      return "not found";
    case ErrorKind::permission_denied:
      return "permission denied";
    case ErrorKind::already_exists:
      return "already exists";
    case ErrorKind::address_in_use:
      return "address in use";
    case ErrorKind::would_block:
      return "operation would block";
    case ErrorKind::broken_pipe:
      return "broken pipe";
    case ErrorKind::interrupted:
      return "interrupted";
    case ErrorKind::invalid_input:
      return "invalid input";
    case ErrorKind::invalid_data:
      return "invalid data";
    case ErrorKind::unexpected_eof:
      return "unexpected end of file";
    case ErrorKind::not_a_directory:
      return "not a directory";
    case ErrorKind::is_a_directory:
      return "is a directory";
    case ErrorKind::directory_not_empty:
      return "directory not empty";
    case ErrorKind::read_only_filesystem:
      return "read-only file system";
    case ErrorKind::storage_full:
      return "storage full";
    case ErrorKind::out_of_memory:
      return "out of memory";
    case ErrorKind::unsupported:
      return "unsupported";
    case ErrorKind::other:
      return "other error";
  }
  // Reached only by a value that is none of the enumerators. With no default label in the switch,
  // a compiler can warn when a new kind lacks its case.
  return "other error";
}

std::string Error::describe() const {
  std::string out(kind_name(kind));
  if (!message.empty()) {
    out += ": ";
    out += message;
  }
  // Zero means that no OS call is behind the error, so make_error(not_found, "TERM is not set")
  // reads "not found: TERM is not set".
  if (code != 0) {
    out += " (os error ";
    out += std::to_string(code);
    out += ')';
  }
  if (!path.empty()) {
    out += "; path: ";
    out += path;
  }
  return out;
}

Error make_error(ErrorKind kind, std::string message, std::string path) {
  // The code keeps its initial 0, which describe relies on.
  Error e;
  e.kind = kind;
  e.message = std::move(message);
  e.path = std::move(path);
  return e;
}

}  // namespace platform
