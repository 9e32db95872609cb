// POSIX only: stack traces.
#include <cstdlib>
#if defined(__GLIBC__) || defined(__APPLE__)
#include <execinfo.h>
#define INTAKE_HAVE_EXECINFO 1
#endif

#include "platform/backtrace.h"

namespace platform {

std::vector<std::string> capture_backtrace(std::size_t skip) {
  std::vector<std::string> frames;
#ifdef INTAKE_HAVE_EXECINFO
  void* addresses[128];
  const int n = ::backtrace(addresses, 128);
  char** symbols = ::backtrace_symbols(addresses, n);
  // Skip this function itself too.
  for (int i = static_cast<int>(skip) + 1; i < n; ++i) {
    frames.emplace_back(symbols != nullptr ? symbols[i] : "<unknown>");
  }
  std::free(symbols);  // NOLINT(cppcoreguidelines-no-malloc)
#else
  (void)skip;
#endif
  return frames;
}

}  // namespace platform
