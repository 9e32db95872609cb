// Inside platform/ only: the loop that writes a whole buffer through a call
// that may take only a piece of it (pipes, files, standard streams).
#pragma once

#include <cstddef>
#include <string_view>
#include <utility>

#include "platform/error.h"

namespace platform::detail {

// Writes the whole of `bytes` through `write_some`, which takes the bytes
// still to go and gives how many of them it wrote, or an error. A write
// that takes nothing is an error: asking again would wait for ever on a
// stream or file that takes nothing (a pipe in no-wait mode, say).
template <typename WriteSome>
Status write_in_pieces(std::string_view bytes, WriteSome&& write_some) {
  while (!bytes.empty()) {
    Result<std::size_t> taken = write_some(bytes);
    if (!taken.ok()) return std::move(taken).error();
    if (*taken == 0) return make_error(ErrorKind::other, "write returned zero bytes");
    bytes.remove_prefix(*taken);
  }
  return Status::success();
}

}  // namespace platform::detail
