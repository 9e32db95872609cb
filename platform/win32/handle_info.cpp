// Windows only: which file an open handle holds.
#include "platform/win32/handle_info.h"

#include <cstdint>

namespace platform::win32 {

bool describe_handle(HANDLE h, HandleInfo& out) noexcept {
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(h, &info)) return false;
  out.id = {info.dwVolumeSerialNumber,
            (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
  out.attributes = info.dwFileAttributes;
  return true;
}

}  // namespace platform::win32
