// Windows only: the console API behind standard output.
#include <windows.h>

#include <cstddef>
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
  // FILE_NAME_INFO followed by room for the name, aligned for its DWORD.
  struct {
    FILE_NAME_INFO info;
    WCHAR more[pipe_name_units];
  } buffer{};
  if (!GetFileInformationByHandleEx(handle, FileNameInfo, &buffer, sizeof buffer)) return false;
  std::size_t units = buffer.info.FileNameLength / sizeof(WCHAR);
  if (units > pipe_name_units) return false;
  // Only ASCII matters to the test; other units must not turn into ASCII.
  std::string name;
  name.reserve(units);
  for (std::size_t i = 0; i < units; ++i) {
    WCHAR unit = buffer.info.FileName[i];
    name.push_back(unit < 0x80 ? static_cast<char>(unit) : '\x80');
  }
  return is_msys_pty_pipe_name(name);
}

}  // namespace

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
