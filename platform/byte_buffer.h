#pragma once
// A growable run of bytes in memory of its own, for streams of unknown
// length: past a first small block from the heap, an anonymous mapping
// that grows by remapping its pages on Linux, reserved address space
// committed as it fills on Windows. Growing past that block never copies
// the held bytes and never holds an old and a new block at once, so a
// reader can take in a stream straight into it and hand it on whole.

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

#include "platform/error.h"

namespace platform {

class ByteBuffer {
 public:
  ByteBuffer() noexcept = default;
  ByteBuffer(ByteBuffer&& other) noexcept
      : data_(std::exchange(other.data_, nullptr)),
        size_(std::exchange(other.size_, 0)),
        capacity_(std::exchange(other.capacity_, 0)),
        reserved_(std::exchange(other.reserved_, 0)) {}
  ByteBuffer& operator=(ByteBuffer&& other) noexcept;
  // Copies would defeat the purpose: only moves are offered.
  ByteBuffer(const ByteBuffer&) = delete;
  ByteBuffer& operator=(const ByteBuffer&) = delete;
  ~ByteBuffer() { clear(); }

  const char* data() const noexcept { return data_; }
  std::size_t size() const noexcept { return size_; }
  bool empty() const noexcept { return size_ == 0; }
  std::string_view view() const noexcept { return {data_, size_}; }

  // Makes room for at least `count` more bytes after the held ones. What is
  // held stays where it is, or moves with its pages: no byte is copied but
  // those of the first block, once, when a stream outgrows it.
  Status make_room(std::size_t count);
  // The writable room after the held bytes, valid until the next growth.
  char* end() noexcept { return data_ + size_; }
  std::size_t room() const noexcept { return capacity_ - size_; }
  // The first `count` bytes of the room now belong to the held ones.
  void extend(std::size_t count) noexcept { size_ += count; }

  Status append(std::string_view bytes);

  // Appends the held bytes to `out` and leaves this buffer empty, releasing
  // its memory a piece at a time as it is copied, so that the bytes are
  // never held twice over.
  void move_into(std::string& out);

  // Drops the bytes and gives the memory back.
  void clear() noexcept;

 private:
  // The first block comes from the heap and takes one full read of a pipe
  // (64 KiB). Most streams end within it; a mapping would cost them system
  // calls and a page fault. A stream that outgrows it moves once into a
  // mapping; from there on nothing is copied.
  static constexpr std::size_t heap_block = std::size_t{64} << 10;
  // The pieces a hand-over to a string copies and gives back one by one.
  static constexpr std::size_t hand_over_piece = std::size_t{1} << 20;

  // Gives back the memory of one hand-over piece at `offset` of a mapping,
  // whose start is page-aligned, so that a piece is whole pages.
  void release_piece(std::size_t offset) noexcept;
  // Gives the memory back, of which the first `offset` bytes already went.
  void release_from(std::size_t offset) noexcept;

  char* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;  // writable bytes from data_
  std::size_t reserved_ = 0;  // address space held from data_ (Windows reserves ahead)
};

}  // namespace platform
