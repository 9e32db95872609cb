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

void ByteBuffer::move_into(std::string& out) {
  out.reserve(out.size() + size_);
  std::size_t done = 0;
  // Each piece goes as soon as it is copied, so the bytes are never held
  // twice over; the tail goes with the rest.
  if (capacity_ > heap_block) {
    while (size_ - done > hand_over_piece) {
      out.append(data_ + done, hand_over_piece);
      release_piece(done);
      done += hand_over_piece;
    }
  }
  out.append(data_ + done, size_ - done);
  release_from(done);
}

void ByteBuffer::clear() noexcept {
  release_from(0);
}

}  // namespace platform
