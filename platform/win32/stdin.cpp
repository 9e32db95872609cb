// Windows only: reading the process's standard input.
#include <windows.h>

#include "platform/stdin.h"

namespace platform {

Status read_stdin(std::string& out) {
  const HANDLE input = ::GetStdHandle(STD_INPUT_HANDLE);
  if (input == nullptr || input == INVALID_HANDLE_VALUE) return {};
  char buffer[64 * 1024];
  for (;;) {
    DWORD n = 0;
    if (!::ReadFile(input, buffer, sizeof buffer, &n, nullptr)) {
      const DWORD code = ::GetLastError();
      // The writer closing its end of a pipe is the end of the stream.
      if (code == ERROR_BROKEN_PIPE || code == ERROR_HANDLE_EOF) return {};
      return os_error(static_cast<std::int64_t>(code));
    }
    if (n == 0) return {};
    out.append(buffer, n);
  }
}

}  // namespace platform
