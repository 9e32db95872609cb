// Windows only: stack traces of the calling thread.
#include <windows.h>
// dbghelp.h needs the definitions of windows.h first.
#include <dbghelp.h>

#include <array>
#include <cstdio>
#include <mutex>
#include <optional>

#include "platform/backtrace.h"
#include "platform/fs.h"
#include "platform/win32/wide.h"

namespace platform {
namespace {

std::string hex(std::uintptr_t value) {
  std::array<char, 2 + 16 + 1> text{};
  std::snprintf(text.data(), text.size(), "0x%llx", static_cast<unsigned long long>(value));
  return text.data();
}

// The symbol library is not thread-safe; its set-up is made once.
std::mutex& symbol_mutex() {
  static std::mutex m;
  return m;
}

// The symbol library's entries, loaded with the library on the first stack
// trace rather than imported: every start of the program would load it
// (and, under Wine, the libraries it needs) for traces that are rarely made.
struct SymbolLibrary {
  decltype(&SymSetOptions) set_options = nullptr;
  decltype(&SymInitializeW) initialize = nullptr;
  decltype(&SymFromAddrW) from_address = nullptr;
};

template <class Fn>
Fn entry(HMODULE library, const char* name) noexcept {
  return reinterpret_cast<Fn>(reinterpret_cast<void (*)()>(GetProcAddress(library, name)));
}

// The library set up for this process, or null when it cannot be.
const SymbolLibrary* symbols() {
  static const std::optional<SymbolLibrary> ready = []() -> std::optional<SymbolLibrary> {
    const HMODULE library = LoadLibraryExW(L"dbghelp.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (library == nullptr) return std::nullopt;
    SymbolLibrary sym{entry<decltype(&SymSetOptions)>(library, "SymSetOptions"),
                      entry<decltype(&SymInitializeW)>(library, "SymInitializeW"),
                      entry<decltype(&SymFromAddrW)>(library, "SymFromAddrW")};
    if (sym.set_options == nullptr || sym.initialize == nullptr || sym.from_address == nullptr) {
      return std::nullopt;
    }
    sym.set_options(SYMOPT_UNDNAME | SYMOPT_DEFERRED_LOADS | SYMOPT_FAIL_CRITICAL_ERRORS);
    if (!sym.initialize(GetCurrentProcess(), nullptr, TRUE)) return std::nullopt;
    return sym;
  }();
  return ready ? &*ready : nullptr;
}

std::string symbol_at(DWORD64 address) {
  const SymbolLibrary* sym = symbols();
  if (sym == nullptr) return {};
  alignas(SYMBOL_INFOW) std::array<unsigned char, sizeof(SYMBOL_INFOW) + 256 * sizeof(wchar_t)>
      storage{};
  auto* symbol = reinterpret_cast<SYMBOL_INFOW*>(storage.data());
  symbol->SizeOfStruct = sizeof(SYMBOL_INFOW);
  symbol->MaxNameLen = 256;
  DWORD64 displacement = 0;
  if (!sym->from_address(GetCurrentProcess(), address, &displacement, symbol)) return {};
  std::string name = win32::from_wide(std::wstring_view(symbol->Name, symbol->NameLen));
  if (displacement != 0) name += "+" + hex(static_cast<std::uintptr_t>(displacement));
  return name;
}

// "module+0xoffset", the module being the file name of the image.
std::string module_offset(void* frame) {
  HMODULE module = nullptr;
  if (!GetModuleHandleExW(
          GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
          static_cast<LPCWSTR>(frame), &module) ||
      module == nullptr) {
    return hex(reinterpret_cast<std::uintptr_t>(frame));
  }
  std::array<wchar_t, MAX_PATH> path{};
  const DWORD got = GetModuleFileNameW(module, path.data(), static_cast<DWORD>(path.size()));
  const std::string name = win32::from_wide(std::wstring_view(path.data(), got));
  return std::string(file_name(name)) + "+" +
         hex(reinterpret_cast<std::uintptr_t>(frame) - reinterpret_cast<std::uintptr_t>(module));
}

}  // namespace

std::vector<std::string> capture_backtrace(std::size_t skip) {
  std::array<void*, 62> frames{};
  const DWORD skipped = static_cast<DWORD>(std::min<std::size_t>(skip + 1, 1000));
  const USHORT count =
      CaptureStackBackTrace(skipped, static_cast<DWORD>(frames.size()), frames.data(), nullptr);
  std::vector<std::string> lines;
  lines.reserve(count);
  std::lock_guard lock(symbol_mutex());
  for (USHORT i = 0; i < count && frames[i] != nullptr; ++i) {
    // A return address points past its call; look up the call itself.
    const auto address = reinterpret_cast<DWORD64>(frames[i]) - 1;
    const std::string symbol = symbol_at(address);
    const std::string where = module_offset(frames[i]);
    lines.push_back(symbol.empty() ? where : symbol + " (" + where + ")");
    // Every thread starts here; some unwinders (Wine's) go on into noise.
    if (symbol.rfind("RtlUserThreadStart", 0) == 0) break;
  }
  return lines;
}

}  // namespace platform
