// Windows only: writes to the standard output and error handles.
#include <windows.h>

#include <algorithm>
#include <cstddef>

#include "platform/stdio.h"

namespace platform {

namespace {

Status write_all(DWORD which, std::string_view bytes) {
  HANDLE handle = GetStdHandle(which);
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) {
    return make_error(ErrorKind::not_found, "the standard handle is not set");
  }
  while (!bytes.empty()) {
    DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
    DWORD written = 0;
    if (!WriteFile(handle, bytes.data(), chunk, &written, nullptr)) return last_os_error();
    if (written == 0) return make_error(ErrorKind::other, "standard output took no bytes");
    bytes.remove_prefix(written);
  }
  return Status::success();
}

}  // namespace

Status write_stdout(std::string_view bytes) { return write_all(STD_OUTPUT_HANDLE, bytes); }

Status write_stderr(std::string_view bytes) { return write_all(STD_ERROR_HANDLE, bytes); }

}  // namespace platform
