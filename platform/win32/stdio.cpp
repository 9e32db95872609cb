// Windows only: unbuffered writes to the standard handles.
#include "platform/stdio.h"

#include <windows.h>

#include <string>
#include <system_error>

#include "util/utf8.h"

namespace platform {

namespace {

Error write_error(DWORD code) {
  Error error;
  error.kind = code == ERROR_BROKEN_PIPE || code == ERROR_NO_DATA ? ErrorKind::broken_pipe
                                                                  : ErrorKind::other;
  error.code = static_cast<std::int64_t>(code);
  error.message = std::system_category().message(static_cast<int>(code));
  return error;
}

// A console shows text in its own code page; UTF-16 reaches it unchanged.
Status write_console(HANDLE console, std::string_view bytes) {
  const std::string text = util::decode_lossy(bytes);
  const int wide_length =
      MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  if (wide_length <= 0) return write_error(GetLastError());
  std::wstring wide(static_cast<std::size_t>(wide_length), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(),
                      wide_length);
  const wchar_t* next = wide.data();
  std::size_t left = wide.size();
  while (left > 0) {
    const DWORD chunk = left > 8192 ? 8192 : static_cast<DWORD>(left);
    DWORD written = 0;
    if (!WriteConsoleW(console, next, chunk, &written, nullptr)) {
      return write_error(GetLastError());
    }
    if (written == 0) return make_error(ErrorKind::other, "the console took no characters");
    next += written;
    left -= written;
  }
  return {};
}

Status write_handle(DWORD which, std::string_view bytes) {
  const HANDLE handle = GetStdHandle(which);
  // A process started without this stream has nowhere to write it to.
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return {};
  if (bytes.empty()) return {};
  DWORD mode = 0;
  if (GetConsoleMode(handle, &mode)) return write_console(handle, bytes);
  while (!bytes.empty()) {
    const DWORD chunk = bytes.size() > 0x40000000u ? 0x40000000u : static_cast<DWORD>(bytes.size());
    DWORD written = 0;
    if (!WriteFile(handle, bytes.data(), chunk, &written, nullptr)) {
      return write_error(GetLastError());
    }
    bytes.remove_prefix(written);
  }
  return {};
}

}  // namespace

Status write_stdout(std::string_view bytes) {
  return write_handle(STD_OUTPUT_HANDLE, bytes);
}

Status write_stderr(std::string_view bytes) {
  return write_handle(STD_ERROR_HANDLE, bytes);
}

}  // namespace platform
