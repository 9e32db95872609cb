#pragma once
// Windows only: which file an open handle holds, for the checks that a
// handle holds the very file a path or a listing showed.
#include <windows.h>

#include "platform/fs.h"

namespace platform::win32 {

struct HandleInfo {
  FileIdentity id;  // volume serial number and file index
  DWORD attributes = 0;
};

// What the system says of the file behind `h`; false, with the last error
// set, when it cannot say.
bool describe_handle(HANDLE h, HandleInfo& out) noexcept;

}  // namespace platform::win32
