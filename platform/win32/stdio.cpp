// Windows only: one write to a standard handle.
#include <windows.h>

#include <algorithm>

#include "platform/stdio.h"
#include "platform/win32/os_calls.h"

namespace platform {

Result<std::size_t> detail::write_some(StdStream stream, std::string_view bytes) {
  const HANDLE handle =
      GetStdHandle(stream == StdStream::output ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
  if (handle == INVALID_HANDLE_VALUE) return last_os_error();
  // A process started without this stream (a GUI parent, a detached
  // launch) has no handle at all; the bytes cannot go anywhere.
  if (handle == nullptr) return os_error(ERROR_INVALID_HANDLE);
  const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 20));
  DWORD written = 0;
  if (!win32::sys::write(handle, bytes.data(), chunk, &written)) return last_os_error();
  return static_cast<std::size_t>(written);
}

}  // namespace platform
