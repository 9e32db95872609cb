#pragma once
// Unbuffered writes to the process's standard output and error handles.

#include <string_view>

#include "platform/error.h"

namespace platform {

Status write_stdout(std::string_view bytes);
Status write_stderr(std::string_view bytes);

}  // namespace platform
