// Windows only: start-up, the checker's own path, arguments and exit.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>

#include "platform/process_info.h"
#include "platform/win32/thread_end.h"
#include "platform/win32/wide.h"

namespace platform {

void init_process() {
  // A crashing child (or a missing disk) must not raise a dialog on a
  // headless machine; children inherit the mode.
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
  SetConsoleOutputCP(CP_UTF8);
  // Reports are byte-exact with bare line feeds: no CR insertion by the C
  // runtime's text mode on the standard streams.
  // A stream the process was started without has no descriptor, and the
  // runtime treats a bad one as a fatal invalid parameter.
  for (std::FILE* stream : {stdin, stdout, stderr}) {
    const int fd = _fileno(stream);
    if (fd >= 0) _setmode(fd, _O_BINARY);
  }
}

Result<std::string> current_executable() {
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    const DWORD got = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (got == 0) return last_os_error();
    // A full buffer means the path was cut short.
    if (got < buffer.size()) {
      buffer.resize(got);
      return win32::from_wide(buffer);
    }
    if (buffer.size() >= 32768) return os_error(ERROR_INSUFFICIENT_BUFFER);
    buffer.resize(buffer.size() * 2);
  }
}

std::vector<std::string> arguments_from(int argc, wchar_t** argv) {
  std::vector<std::string> out;
  for (int i = 0; i < argc && argv[i] != nullptr; ++i) out.push_back(win32::from_wide(argv[i]));
  return out;
}

std::vector<std::string> arguments_from(int argc, char** argv) {
  // A narrow main gets the arguments in the ANSI code page.
  std::vector<std::string> out;
  for (int i = 0; i < argc && argv[i] != nullptr; ++i) {
    const int size = MultiByteToWideChar(CP_ACP, 0, argv[i], -1, nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(size > 0 ? size : 1), L'\0');
    MultiByteToWideChar(CP_ACP, 0, argv[i], -1, wide.data(), size);
    wide.resize(std::wstring_view(wide.c_str()).size());
    out.push_back(win32::from_wide(wide));
  }
  return out;
}

void exit_now(int status) {
  detail::finish_before_exit();
  // Not ExitProcess: it ends the other threads wherever they are and then
  // runs every library's detach code, which can wait forever on a lock that
  // an ended thread held (the heap's, a stream's). Other threads may well
  // be running here (a fail-fast stop with checks still under way), so the
  // process ends at once, as _Exit does elsewhere; only the threads already
  // on their way out are let go first, or the end can crash under Wine.
  win32::settle_threads_for_termination();
  TerminateProcess(GetCurrentProcess(), static_cast<UINT>(status));
  ExitProcess(static_cast<UINT>(status));  // only if termination could not be asked for
}

// A normal return from wmain runs the atexit table, and with it the C++
// runtime's teardown of its thread keys, which can wait forever on a lock
// of the threads library. Everything the program wrote is out by now.
int end_of_main(int status) {
  exit_now(status);
}

}  // namespace platform
