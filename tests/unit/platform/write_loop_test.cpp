#include "platform/write_loop.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace platform {
namespace {

// A writer that takes at most the given number of bytes at each call, in
// turn (the last size again once they run out), and keeps what it took. A
// size of -1 is a failure of that call; so is every call after the 50th,
// which ends a loop that would otherwise ask for ever.
struct PieceWriter {
  std::vector<int> sizes;
  std::string taken;
  int calls = 0;

  Result<std::size_t> operator()(std::string_view rest) {
    const int size =
        sizes[std::min<std::size_t>(static_cast<std::size_t>(calls), sizes.size() - 1)];
    if (++calls > 50 || size < 0) return make_error(ErrorKind::broken_pipe, "planted failure");
    const std::size_t count = std::min(rest.size(), static_cast<std::size_t>(size));
    taken.append(rest.substr(0, count));
    return count;
  }
};

TEST(WriteInPieces, WritesEverythingInOrderOrStopsAtTheFirstCallThatCannotGoOn) {
  const std::string bytes = "0123456789abcdefghij";
  struct Case {
    const char* name;
    std::vector<int> sizes;
    bool whole;
    std::string taken;
    int calls;
  };
  const Case cases[] = {
      {"all at once", {64}, true, bytes, 1},
      {"uneven pieces", {1, 7, 3}, true, bytes, 6},
      {"failure after a piece", {5, -1}, false, "01234", 2},
      // A call that takes nothing would be asked again for ever.
      {"nothing taken after a piece", {4, 0}, false, "0123", 2},
      {"nothing taken at once", {0}, false, "", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PieceWriter writer{c.sizes, {}, 0};
    const Status written = detail::write_in_pieces(bytes, writer);
    EXPECT_EQ(written.ok(), c.whole);
    EXPECT_EQ(writer.taken, c.taken);
    EXPECT_EQ(writer.calls, c.calls);
  }
  PieceWriter untouched{{8}, {}, 0};
  EXPECT_TRUE(detail::write_in_pieces("", untouched).ok());
  EXPECT_EQ(untouched.calls, 0) << "nothing to write asks nothing of the system";
}

}  // namespace
}  // namespace platform
