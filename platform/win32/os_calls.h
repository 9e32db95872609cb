#pragma once
// Windows only: the calls behind the OS-call seam (platform/seam/), each
// exactly the system's call in the product's build; in the test variant a
// unit test can make it fail with a system error code of its choice.
#include <windows.h>

#include "platform/seam/os_call_seam.h"

namespace platform::win32::sys {

using os_seam::OsCall;
using os_seam::detail::injected_failure;

inline BOOL make_pipe(HANDLE* read_end, HANDLE* write_end, SECURITY_ATTRIBUTES* attributes,
                      DWORD size) noexcept {
  if (const int code = injected_failure(OsCall::make_pipe)) {
    SetLastError(static_cast<DWORD>(code));
    return FALSE;
  }
  return CreatePipe(read_end, write_end, attributes, size);
}

inline BOOL read(HANDLE file, void* buffer, DWORD size, DWORD* got) noexcept {
  if (const int code = injected_failure(OsCall::read)) {
    SetLastError(static_cast<DWORD>(code));
    return FALSE;
  }
  return ReadFile(file, buffer, size, got, nullptr);
}

inline BOOL write(HANDLE file, const void* bytes, DWORD size, DWORD* written) noexcept {
  if (const int code = injected_failure(OsCall::write)) {
    SetLastError(static_cast<DWORD>(code));
    return FALSE;
  }
  return WriteFile(file, bytes, size, written, nullptr);
}

}  // namespace platform::win32::sys
