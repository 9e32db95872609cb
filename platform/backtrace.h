#pragma once
// Stack traces of the calling thread.

#include <cstddef>
#include <string>
#include <vector>

namespace platform {

// One text line per frame, innermost first, after skipping `skip` frames of
// the caller's own machinery.
std::vector<std::string> capture_backtrace(std::size_t skip);

}  // namespace platform
