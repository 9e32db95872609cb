/*
 * Both writers go through write_whole, which gives write_in_pieces a callback that offers bytes to
 * the chosen stream; one write_some call may take only part of them.
 */
#include "platform/stdio.h"

#include "platform/write_loop.h"

namespace platform {
namespace {

Status write_whole(detail::StdStream stream, std::string_view bytes) {
  return detail::write_in_pieces(
      bytes, [stream](std::string_view rest) { return detail::write_some(stream, rest); });
}

}  // namespace

Status write_stdout(std::string_view bytes) {
  return write_whole(detail::StdStream::output, bytes);
}
Status write_stderr(std::string_view bytes) {
  return write_whole(detail::StdStream::error, bytes);
}

}  // namespace platform
