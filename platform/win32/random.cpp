// Windows only: the system's random source.
#include <windows.h>

#include "platform/random.h"

namespace platform {
namespace {

using ProcessPrngFn = BOOL(WINAPI*)(PBYTE, SIZE_T);
using RtlGenRandomFn = BOOLEAN(WINAPI*)(PVOID, ULONG);

template <class Fn>
Fn load(const wchar_t* module, const char* name) noexcept {
  const HMODULE handle = LoadLibraryW(module);
  if (handle == nullptr) return nullptr;
  return reinterpret_cast<Fn>(reinterpret_cast<void (*)()>(GetProcAddress(handle, name)));
}

}  // namespace

std::optional<std::uint64_t> os_random_u64() noexcept {
  // Both are looked up at run time (and the libraries stay loaded): the
  // first exists from Windows 10 on, and Wine 8 has neither library entry
  // everywhere.
  static const auto process_prng = load<ProcessPrngFn>(L"bcryptprimitives.dll", "ProcessPrng");
  static const auto rtl_gen_random = load<RtlGenRandomFn>(L"advapi32.dll", "SystemFunction036");
  std::uint64_t value = 0;
  if (process_prng != nullptr && process_prng(reinterpret_cast<PBYTE>(&value), sizeof value)) {
    return value;
  }
  if (rtl_gen_random != nullptr && rtl_gen_random(&value, sizeof value)) return value;
  return std::nullopt;
}

}  // namespace platform
