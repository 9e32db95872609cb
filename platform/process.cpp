#include "platform/process.h"

namespace platform {

Status PipeEnd::read_to_end(std::string& out) {
  ByteBuffer bytes;
  Status read = read_to_end(bytes);
  bytes.move_into(out);
  return read;
}

}  // namespace platform
