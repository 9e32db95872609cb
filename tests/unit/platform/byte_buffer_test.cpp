#include "platform/byte_buffer.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <utility>

namespace platform {
namespace {

constexpr std::size_t MiB = std::size_t{1} << 20;

// Distinct bytes at every offset, so that a lost, doubled or shifted piece
// shows.
std::string pattern(std::size_t count, std::size_t seed = 0) {
  std::string out(count, '\0');
  for (std::size_t i = 0; i < count; ++i) out[i] = static_cast<char>((i * 7 + seed) % 251);
  return out;
}

// Pieces of uneven sizes, some written through the room directly and some
// appended, across many growths: everything stays, in order.
TEST(ByteBuffer, GrowingKeepsEveryByteInOrder) {
  ByteBuffer buffer;
  std::string expected;
  std::size_t piece = 1;
  for (int round = 0; expected.size() < 9 * MiB + 3; ++round) {
    const std::string bytes = pattern(piece, expected.size());
    if (round % 2 == 0) {
      ASSERT_TRUE(buffer.append(bytes).ok());
    } else {
      ASSERT_TRUE(buffer.make_room(bytes.size()).ok());
      ASSERT_GE(buffer.room(), bytes.size());
      bytes.copy(buffer.end(), bytes.size());
      buffer.extend(bytes.size());
    }
    expected += bytes;
    ASSERT_EQ(buffer.size(), expected.size());
    piece = piece * 3 + 1;
    if (piece > 2 * MiB) piece = 5;
  }
  EXPECT_TRUE(buffer.view() == expected);
}

TEST(ByteBuffer, MovesLeaveTheSourceEmptyAndReleaseWhatWasReplaced) {
  ByteBuffer first;
  ASSERT_TRUE(first.append("first").ok());
  const char* const where = first.data();

  ByteBuffer second(std::move(first));
  EXPECT_TRUE(first.empty());
  EXPECT_EQ(first.data(), nullptr);
  EXPECT_EQ(second.data(), where);  // the same memory, handed on
  EXPECT_EQ(second.view(), "first");

  ByteBuffer third;
  ASSERT_TRUE(third.append(pattern(3 * MiB)).ok());
  third = std::move(second);
  EXPECT_EQ(third.view(), "first");
  EXPECT_TRUE(second.empty());

  // The emptied buffer is usable again.
  ASSERT_TRUE(first.append("again").ok());
  EXPECT_EQ(first.view(), "again");
  first.clear();
  EXPECT_TRUE(first.empty());
  EXPECT_EQ(first.room(), 0u);
}

// The hand-over to a string copies and releases the buffer in pieces of a
// mebibyte: sizes around those pieces, after bytes the string already had.
TEST(ByteBuffer, MoveIntoAStringAppendsEveryByteAndEmptiesTheBuffer) {
  const std::size_t sizes[] = {0, 1, MiB - 1, MiB, MiB + 1, 2 * MiB, 3 * MiB + 17};
  for (const std::size_t size : sizes) {
    SCOPED_TRACE(std::to_string(size) + " bytes");
    ByteBuffer buffer;
    const std::string bytes = pattern(size);
    ASSERT_TRUE(buffer.append(bytes).ok());
    std::string out = "kept:";
    buffer.move_into(out);
    EXPECT_TRUE(buffer.empty());
    ASSERT_EQ(out.size(), size + 5);
    EXPECT_TRUE(out == "kept:" + bytes);
  }
  ByteBuffer never_used;
  std::string out = "kept";
  never_used.move_into(out);
  EXPECT_EQ(out, "kept");
}

}  // namespace
}  // namespace platform
