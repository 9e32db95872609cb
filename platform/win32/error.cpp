// Windows only: errors from GetLastError codes.
#include <windows.h>

#include <cstddef>
#include <string_view>

#include "platform/error.h"
#include "platform/win32/wide.h"

namespace platform {
namespace {

// Turns a Windows error code into an Error holding a portable kind, the code itself, the system's
// text and an optional path. last_os_error fetches the calling thread's last code and hands it to
// os_error, which asks kind_of and message_of for the rest. Callers must therefore ask before
// another system call, such as a CloseHandle during clean-up, replaces the code.
ErrorKind kind_of(DWORD code) noexcept {
  switch (code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
    case ERROR_MOD_NOT_FOUND:
      return ErrorKind::not_found;
    case ERROR_ACCESS_DENIED:
    case ERROR_PRIVILEGE_NOT_HELD:
    // Winsock codes have their own number range, so they can share one switch with the general
    // codes.
    case WSAEACCES:
      return ErrorKind::permission_denied;
    case ERROR_ALREADY_EXISTS:
    case ERROR_FILE_EXISTS:
      return ErrorKind::already_exists;
    case WSAEADDRINUSE:
      return ErrorKind::address_in_use;
    case WSAEWOULDBLOCK:
      return ErrorKind::would_block;
    case ERROR_BROKEN_PIPE:
    // A pipe whose other end is closing reports ERROR_NO_DATA on a write, so it counts as broken
    // too.
    case ERROR_NO_DATA:
      return ErrorKind::broken_pipe;
    case ERROR_OPERATION_ABORTED:
    case WSAEINTR:
      return ErrorKind::interrupted;
    case ERROR_INVALID_PARAMETER:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_FILENAME_EXCED_RANGE:
    case WSAEINVAL:
      return ErrorKind::invalid_input;
    case ERROR_DIRECTORY:  // "The directory name is invalid."
      return ErrorKind::not_a_directory;
    case ERROR_INVALID_DATA:
      return ErrorKind::invalid_data;
    case ERROR_HANDLE_EOF:
      return ErrorKind::unexpected_eof;
    case ERROR_DIR_NOT_EMPTY:
      return ErrorKind::directory_not_empty;
    case ERROR_WRITE_PROTECT:
      return ErrorKind::read_only_filesystem;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return ErrorKind::storage_full;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      return ErrorKind::out_of_memory;
    case ERROR_CALL_NOT_IMPLEMENTED:
    case ERROR_NOT_SUPPORTED:
    case ERROR_PROC_NOT_FOUND:
      return ErrorKind::unsupported;
    default:
      // Codes without a case, such as ERROR_SHARING_VIOLATION, are still told apart by the code
      // kept in the Error.
      return ErrorKind::other;
  }
}

// `text` with each insert sequence of a message template (% and one or two
// digits, perhaps followed by a format between exclamation marks) replaced
// by `insert`; "%%" stands for one percent sign.
std::string fill_inserts(std::string_view text, std::string_view insert) {
  std::string out;
  out.reserve(text.size() + insert.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto is_digit = [&](std::size_t at) {
      return at < text.size() && text[at] >= '0' && text[at] <= '9';
    };
    if (text[i] != '%' || i + 1 == text.size()) {
      out += text[i];
    } else if (text[i + 1] == '%') {
      out += '%';
      ++i;
    } else if (is_digit(i + 1) && text[i + 1] != '0') {
      std::size_t end = i + 2;
      if (is_digit(end)) ++end;
      if (end < text.size() && text[end] == '!') {
        const std::size_t close = text.find('!', end + 1);
        if (close != std::string_view::npos) end = close + 1;
      }
      out += insert;
      i = end - 1;
    } else {
      out += text[i];
    }
  }
  return out;
}

// The system's text for a code, without the line break it ends with. Its
// inserts (%1, %2, ...: "%1 is not a valid Win32 application.") are taken
// as they stand and then filled with `path`, the one thing the program
// knows them to be about, or with "the file" when there is none: left in,
// they would read as part of the text.
std::string message_of(DWORD code, std::string_view path) {
  wchar_t* buffer = nullptr;
  const DWORD flags =
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS;
  // With FORMAT_MESSAGE_ALLOCATE_BUFFER the buffer argument receives a
  // pointer to the allocated text.
  const DWORD length =
      FormatMessageW(flags, nullptr, code, 0, reinterpret_cast<LPWSTR>(&buffer), 0, nullptr);
  if (length == 0 || buffer == nullptr) return {};
  std::wstring_view text(buffer, length);
  while (!text.empty() && (text.back() == L'\r' || text.back() == L'\n' || text.back() == L' ' ||
                           text.back() == L'\t')) {
    text.remove_suffix(1);
  }
  std::string raw = win32::from_wide(text);
  LocalFree(buffer);
  return fill_inserts(raw, path.empty() ? std::string_view("the file") : path);
}
}  // namespace

Error os_error(std::int64_t code, std::string path) {
  const auto dword = static_cast<DWORD>(code);
  Error e;
  e.kind = kind_of(dword);
  e.code = code;
  e.message = message_of(dword, path);
  e.path = std::move(path);
  return e;
}

Error last_os_error(std::string path) {
  // Read first, since FormatMessageW inside os_error may overwrite it.
  const DWORD code = GetLastError();
  return os_error(static_cast<std::int64_t>(code), std::move(path));
}

}  // namespace platform
