// Windows only: the console API behind standard output.
#include <windows.h>

#include <cstddef>
#include <cstring>
#include <string>

#include "platform/console.h"

namespace platform {

namespace {

// The longest pipe name that is looked at, in UTF-16 units.
constexpr std::size_t pipe_name_units = 260;

HANDLE stdout_handle() {
  HANDLE handle = GetStdHandle(STD_OUTPUT_HANDLE);
  return handle == INVALID_HANDLE_VALUE ? nullptr : handle;
}

bool is_msys_pty_pipe(HANDLE handle) {
  // FILE_NAME_INFO declares a one-unit name; the name is read out of the raw
  // buffer instead, as indexing past that array would be undefined.
  alignas(FILE_NAME_INFO)
      std::byte buffer[sizeof(FILE_NAME_INFO) + pipe_name_units * sizeof(WCHAR)]{};
  if (!GetFileInformationByHandleEx(handle, FileNameInfo, buffer, sizeof buffer)) return false;
  DWORD length = 0;
  std::memcpy(&length, buffer + offsetof(FILE_NAME_INFO, FileNameLength), sizeof length);
  std::size_t units = length / sizeof(WCHAR);
  if (units > pipe_name_units) return false;
  std::wstring wide(units, L'\0');
  std::memcpy(wide.data(), buffer + offsetof(FILE_NAME_INFO, FileName), units * sizeof(WCHAR));
  // Only ASCII matters to the test; other units must not turn into ASCII.
  std::string name;
  name.reserve(units);
  for (wchar_t unit : wide) name.push_back(unit < 0x80 ? static_cast<char>(unit) : '\x80');
  return is_msys_pty_pipe_name(name);
}

}  // namespace

bool console_has_text_attributes() noexcept {
  return true;
}

std::optional<std::uint16_t> stdout_console_attributes() {
  HANDLE handle = stdout_handle();
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (handle == nullptr || !GetConsoleScreenBufferInfo(handle, &info)) return std::nullopt;
  return static_cast<std::uint16_t>(info.wAttributes);
}

void set_stdout_console_attributes(std::uint16_t attributes) {
  HANDLE handle = stdout_handle();
  if (handle != nullptr) (void)SetConsoleTextAttribute(handle, attributes);
}

void enable_stdout_virtual_terminal() {
  HANDLE handle = stdout_handle();
  DWORD mode = 0;
  if (handle == nullptr || !GetConsoleMode(handle, &mode)) return;
  (void)SetConsoleMode(handle, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
}

bool stdout_is_terminal() {
  HANDLE handle = stdout_handle();
  if (handle == nullptr) return false;
  DWORD mode = 0;
  if (GetConsoleMode(handle, &mode)) return true;
  return GetFileType(handle) == FILE_TYPE_PIPE && is_msys_pty_pipe(handle);
}

}  // namespace platform
