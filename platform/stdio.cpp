#include "platform/stdio.h"

#include <utility>

namespace platform {
namespace {

Status write_whole(detail::StdStream stream, std::string_view bytes) {
  while (!bytes.empty()) {
    Result<std::size_t> taken = detail::write_some(stream, bytes);
    if (!taken.ok()) return std::move(taken).error();
    // Asking again would wait for ever on a stream that takes nothing.
    if (*taken == 0) return make_error(ErrorKind::other, "write returned zero bytes");
    bytes.remove_prefix(*taken);
  }
  return Status::success();
}

}  // namespace

Status write_stdout(std::string_view bytes) {
  return write_whole(detail::StdStream::output, bytes);
}
Status write_stderr(std::string_view bytes) {
  return write_whole(detail::StdStream::error, bytes);
}

}  // namespace platform
