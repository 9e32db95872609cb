// POSIX only: byte buffers in anonymous mappings.
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "platform/byte_buffer.h"

// Linux grows a mapping in place or moves its pages with mremap. Elsewhere,
// and under ThreadSanitizer, which does not follow mremap (its record of
// the moved pages goes stale and it reports races between unrelated later
// mappings), a growth maps a new block and copies.
#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define INTAKE_NO_MREMAP 1
#endif
#endif
#if defined(__SANITIZE_THREAD__)
#define INTAKE_NO_MREMAP 1
#endif
#if defined(__linux__) && !defined(INTAKE_NO_MREMAP)
#define INTAKE_GROW_BY_MREMAP 1
#endif

namespace platform {
namespace {

std::size_t page_size() noexcept {
  static const std::size_t size = [] {
    const long reported = ::sysconf(_SC_PAGESIZE);
    return reported > 0 ? static_cast<std::size_t>(reported) : std::size_t{4096};
  }();
  return size;
}

void* map_block(std::size_t size) noexcept {
  return ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
}

}  // namespace

Status ByteBuffer::make_room(std::size_t count) {
  if (room() >= count) return {};
  constexpr std::size_t most = std::numeric_limits<std::size_t>::max() / 4;
  if (count > most - size_) return make_error(ErrorKind::out_of_memory, "byte buffer too large");
  // Doubling keeps the number of growths logarithmic; untouched pages of
  // the spare half cost address space only.
  std::size_t grown = std::max(capacity_, heap_block);
  while (grown - size_ < count) grown *= 2;
  const std::size_t page = page_size();
  grown = (grown + page - 1) / page * page;

  void* block = nullptr;
  if (grown <= heap_block) {
    // NOLINTNEXTLINE(cppcoreguidelines-no-malloc): the heap block that a mapping may replace
    block = std::malloc(grown);
    if (block == nullptr) return make_error(ErrorKind::out_of_memory, "out of memory");
  } else if (capacity_ <= heap_block) {
    block = map_block(grown);
    if (block == MAP_FAILED) return last_os_error();
    if (size_ > 0) std::memcpy(block, data_, size_);
    // NOLINTNEXTLINE(cppcoreguidelines-no-malloc)
    std::free(data_);
  } else {
#if defined(INTAKE_GROW_BY_MREMAP)
    block = ::mremap(data_, capacity_, grown, MREMAP_MAYMOVE);
#else
    block = map_block(grown);
    if (block != MAP_FAILED) {
      std::memcpy(block, data_, size_);
      ::munmap(data_, capacity_);
    }
#endif
    if (block == MAP_FAILED) return last_os_error();
  }
  data_ = static_cast<char*>(block);
  capacity_ = grown;
  reserved_ = grown;
  return {};
}

void ByteBuffer::release_piece(std::size_t offset) noexcept {
  ::munmap(data_ + offset, hand_over_piece);
}

void ByteBuffer::release_from(std::size_t offset) noexcept {
  if (data_ != nullptr) {
    if (capacity_ <= heap_block) {
      // NOLINTNEXTLINE(cppcoreguidelines-no-malloc)
      std::free(data_);
    } else {
      ::munmap(data_ + offset, reserved_ - offset);
    }
  }
  data_ = nullptr;
  size_ = 0;
  capacity_ = 0;
  reserved_ = 0;
}

}  // namespace platform
