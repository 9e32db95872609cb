#include "platform/byte_buffer.h"

#include <cstring>

namespace platform {

ByteBuffer& ByteBuffer::operator=(ByteBuffer&& other) noexcept {
  if (this != &other) {
    clear();
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
    capacity_ = std::exchange(other.capacity_, 0);
    reserved_ = std::exchange(other.reserved_, 0);
  }
  return *this;
}

Status ByteBuffer::append(std::string_view bytes) {
  if (bytes.empty()) return {};
  if (Status s = make_room(bytes.size()); !s) return s;
  std::memcpy(end(), bytes.data(), bytes.size());
  extend(bytes.size());
  return {};
}

}  // namespace platform
