/*
 * Checks how threads are started, named, joined and detached, and which stack sizes are refused.
 * Bodies write to locals of the test through references, so where a test joins, it reads the
 * results only afterwards. The start hook outlives a single call, so its test takes it away again.
 */
#include "platform/thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <limits>
#include <stdexcept>
#include <string>

namespace platform {
namespace {

TEST(Thread, KeepsItsWholeNameAndAnOsId) {
  // Its 32 characters exceed the 15 that Linux keeps for a thread name, so the whole name has to
  // be held elsewhere.
  const std::string long_name = "positional_mangled_body_rejected";
  std::string seen;
  std::uint64_t id = 0;
  auto thread = spawn_thread(long_name, std::size_t{1} << 20, [&] {
    seen = current_thread_name() != nullptr ? *current_thread_name() : "<none>";
    id = current_thread_id();
  });
  ASSERT_TRUE(thread.ok()) << thread.error().describe();
  EXPECT_FALSE(thread->join());
  EXPECT_EQ(seen, long_name);
  EXPECT_NE(id, 0u);
  EXPECT_NE(id, current_thread_id());
}

TEST(Thread, TheMainThreadIsCalledMain) {
  ASSERT_NE(current_thread_name(), nullptr);
  EXPECT_EQ(*current_thread_name(), "main");
}

TEST(Thread, JoinTellsWhetherTheBodyEndedByAnException) {
  // An exception leaving the body of a plain std::thread would end the process; here it must
  // become the result of join.
  auto thread =
      spawn_thread("thrower", std::size_t{1} << 20, [] { throw std::runtime_error("x"); });
  ASSERT_TRUE(thread.ok());
  EXPECT_TRUE(thread->join());
  EXPECT_FALSE(thread->joinable());
}

TEST(Thread, TheStartHookRunsOnTheStartingThreadAndItsResultOnTheNewOne) {
  thread_local int inherited = 0;
  inherited = 7;
  // Each thread has its own copy of the variable, 0 at first. The 7 arrives only if the outer
  // function runs on this thread and the one it returns runs on the new thread.
  set_thread_start_hook([]() -> std::function<void()> {
    const int value = inherited;  // read on the starting thread
    return [value] { inherited = value; };
  });
  int seen = 0;
  auto thread = spawn_thread("hooked", std::size_t{1} << 20, [&] { seen = inherited; });
  // Cleared before the assertion, which may end the test early and would then leave the hook to
  // later tests.
  set_thread_start_hook({});
  ASSERT_TRUE(thread.ok());
  thread->join();
  EXPECT_EQ(seen, 7);
}

TEST(Thread, AnUnjoinedThreadIsDetachedSafely) {
  std::atomic<bool> done{false};
  {
    auto thread = spawn_thread("detached", std::size_t{1} << 20, [&] { done = true; });
    ASSERT_TRUE(thread.ok());
  }
  for (int i = 0; i < 1000 && !done; ++i) {
    auto t = spawn_thread("waiter", std::size_t{1} << 20, [] {});
    if (t.ok()) t->join();
  }
  EXPECT_TRUE(done);
}

TEST(Thread, AStackNoAddressSpaceHoldsCannotBeMadeNow) {
  // Sizes whose rounding to whole pages would overflow, and one far past any
  // address range: each is refused as a shortage, and the body never runs.
  constexpr std::size_t largest = std::numeric_limits<std::size_t>::max();
  // With a 64-bit size_t the last size is 2^63.
  for (const std::size_t size : {largest, largest - 0xFFFF, largest / 2 + 1}) {
    std::atomic<bool> ran{false};
    auto thread = spawn_thread("too_big", size, [&] { ran = true; });
    ASSERT_FALSE(thread.ok()) << size;
    EXPECT_EQ(thread.error().kind, ErrorKind::would_block) << size;
    EXPECT_FALSE(ran);
  }
  // A tiny request is raised to what the system needs.
  auto small = spawn_thread("tiny", 1, [] {});
  ASSERT_TRUE(small.ok());
  small->join();
}

}  // namespace
}  // namespace platform
