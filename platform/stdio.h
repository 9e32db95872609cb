#pragma once
// Unbuffered writes to the process's standard output and error handles.

#include <cstddef>
#include <string_view>

#include "platform/error.h"

namespace platform {

Status write_stdout(std::string_view bytes);
Status write_stderr(std::string_view bytes);

namespace detail {
enum class StdStream { output, error };
// One write of a first part of `bytes` (not empty) to the stream, as the
// platform takes it: the number of bytes taken.
Result<std::size_t> write_some(StdStream stream, std::string_view bytes);
}  // namespace detail

}  // namespace platform
