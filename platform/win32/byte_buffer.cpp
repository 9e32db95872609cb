// Windows only: byte buffers in reserved address space, committed as they
// fill.
#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "platform/byte_buffer.h"

namespace platform {
namespace {

// The address space taken at the first growth. A reservation costs no
// memory, so a large one lets a stream grow in place to any size the
// machine could hold; where that much cannot be had, less is taken.
constexpr std::size_t wanted_reservation = std::size_t{64} << 30;
constexpr std::size_t least_reservation = std::size_t{64} << 20;
// Commits grow with the buffer, by steps of at least one pipe's worth and
// of at most this much, in whole allocation units.
constexpr std::size_t commit_unit = std::size_t{64} << 10;
constexpr std::size_t most_commit_step = std::size_t{64} << 20;

}  // namespace

Status ByteBuffer::make_room(std::size_t count) {
  if (room() >= count) return {};
  constexpr std::size_t most = std::numeric_limits<std::size_t>::max() / 4;
  if (count > most - size_) return make_error(ErrorKind::out_of_memory, "byte buffer too large");
  const std::size_t needed = size_ + count;
  if (needed <= heap_block) {
    void* block = std::malloc(heap_block);
    if (block == nullptr) return make_error(ErrorKind::out_of_memory, "out of memory");
    data_ = static_cast<char*>(block);
    capacity_ = heap_block;
    return {};
  }
  std::size_t grown = capacity_ + std::clamp(capacity_, commit_unit, most_commit_step);
  grown = std::max(grown, needed);
  grown = (grown + commit_unit - 1) / commit_unit * commit_unit;

  char* const heap = capacity_ <= heap_block ? data_ : nullptr;
  if (capacity_ <= heap_block) {
    std::size_t span = std::max(wanted_reservation, grown);
    void* block = nullptr;
    for (;;) {
      block = VirtualAlloc(nullptr, span, MEM_RESERVE, PAGE_NOACCESS);
      if (block != nullptr) break;
      const std::size_t smaller = span / 2;
      if (smaller < grown || smaller < least_reservation) return last_os_error();
      span = smaller;
    }
    if (VirtualAlloc(block, grown, MEM_COMMIT, PAGE_READWRITE) == nullptr) {
      const Error failed = last_os_error();
      VirtualFree(block, 0, MEM_RELEASE);
      return failed;
    }
    if (size_ > 0) std::memcpy(block, heap, size_);
    std::free(heap);
    data_ = static_cast<char*>(block);
    capacity_ = grown;
    reserved_ = span;
    return {};
  }
  if (grown > reserved_) {
    // Moving to a larger reservation would copy everything held: a stream
    // this large is refused instead.
    if (needed > reserved_) {
      return make_error(ErrorKind::out_of_memory,
                        "the stream outgrew the address space reserved for it");
    }
    grown = reserved_;
  }
  if (VirtualAlloc(data_ + capacity_, grown - capacity_, MEM_COMMIT, PAGE_READWRITE) == nullptr) {
    return last_os_error();
  }
  capacity_ = grown;
  return {};
}

void ByteBuffer::release_piece(std::size_t offset) noexcept {
  VirtualFree(data_ + offset, hand_over_piece, MEM_DECOMMIT);
}

void ByteBuffer::release_from(std::size_t) noexcept {
  if (data_ != nullptr) {
    if (capacity_ <= heap_block) {
      std::free(data_);
    } else {
      VirtualFree(data_, 0, MEM_RELEASE);
    }
  }
  data_ = nullptr;
  size_ = 0;
  capacity_ = 0;
  reserved_ = 0;
}

}  // namespace platform
