// POSIX only: stack traces.
#include <cstdlib>
#include <cstring>
#if defined(__GLIBC__) || defined(__APPLE__)
#include <execinfo.h>
#define INTAKE_HAVE_EXECINFO 1
#endif
#if defined(__GLIBC__)
#include <errno.h>  // program_invocation_name
#include <link.h>
#endif

#include <cstdint>
#include <cstdio>

#include "platform/backtrace.h"

namespace platform {

namespace {

#if defined(__GLIBC__)
// Where the program itself was loaded: the first object the loader lists.
std::uintptr_t program_load_bias() {
  std::uintptr_t bias = 0;
  ::dl_iterate_phdr(
      [](dl_phdr_info* info, std::size_t, void* data) {
        *static_cast<std::uintptr_t*>(data) = info->dlpi_addr;
        return 1;
      },
      &bias);
  return bias;
}
#endif

// A statically linked program has no dynamic symbol table, so the system
// names a frame by its address alone. Write it as a dynamically linked
// program's frame reads, with the offset into the program that a
// symboliser takes.
std::string frame_text(const char* symbol, void* address, std::uintptr_t bias) {
  if (symbol != nullptr && std::strchr(symbol, '(') != nullptr) return symbol;
  // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast): an address as a number
  const auto at = reinterpret_cast<std::uintptr_t>(address);
#if defined(__GLIBC__)
  if (bias != 0 && at >= bias) {
    char text[64];
    std::snprintf(text, sizeof text, "(+0x%jx) [0x%jx]", static_cast<std::uintmax_t>(at - bias),
                  static_cast<std::uintmax_t>(at));
    return std::string(program_invocation_name) + text;
  }
#else
  (void)bias;
#endif
  if (symbol != nullptr) return symbol;
  char text[32];
  std::snprintf(text, sizeof text, "[0x%jx]", static_cast<std::uintmax_t>(at));
  return text;
}

}  // namespace

std::vector<std::string> capture_backtrace(std::size_t skip) {
  std::vector<std::string> frames;
#ifdef INTAKE_HAVE_EXECINFO
  void* addresses[128];
  const int n = ::backtrace(addresses, 128);
  char** symbols = ::backtrace_symbols(addresses, n);
#if defined(__GLIBC__)
  const std::uintptr_t bias = program_load_bias();
#else
  const std::uintptr_t bias = 0;
#endif
  // Skip this function itself too.
  for (int i = static_cast<int>(skip) + 1; i < n; ++i) {
    frames.push_back(frame_text(symbols != nullptr ? symbols[i] : nullptr, addresses[i], bias));
  }
  // NOLINTNEXTLINE(cppcoreguidelines-no-malloc)
  std::free(symbols);
#else
  (void)skip;
#endif
  return frames;
}

}  // namespace platform
