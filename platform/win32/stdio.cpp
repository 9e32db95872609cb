// Windows only: unbuffered writes to the standard handles.
#include <windows.h>

#include <algorithm>

#include "platform/stdio.h"
#include "platform/win32/os_calls.h"

namespace platform {
namespace {

Status write_handle(DWORD which, std::string_view bytes) {
  const HANDLE handle = GetStdHandle(which);
  if (handle == INVALID_HANDLE_VALUE) return last_os_error();
  // A process started without this stream (a GUI parent, a detached
  // launch) has no handle at all; the bytes cannot go anywhere.
  if (handle == nullptr) return os_error(ERROR_INVALID_HANDLE);
  while (!bytes.empty()) {
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 20));
    DWORD written = 0;
    if (!win32::sys::write(handle, bytes.data(), chunk, &written)) return last_os_error();
    if (written == 0) return make_error(ErrorKind::other, "write returned zero bytes");
    bytes.remove_prefix(written);
  }
  return Status::success();
}

}  // namespace

Status write_stdout(std::string_view bytes) {
  return write_handle(STD_OUTPUT_HANDLE, bytes);
}
Status write_stderr(std::string_view bytes) {
  return write_handle(STD_ERROR_HANDLE, bytes);
}

}  // namespace platform
