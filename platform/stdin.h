#pragma once
// The process's own standard input, read as bytes.

#include <string>

#include "platform/error.h"

namespace platform {

// Reads standard input until end of stream, appending to `out`. No
// translation of line ends; a closed or absent standard input reads as
// empty.
Status read_stdin(std::string& out);

}  // namespace platform
