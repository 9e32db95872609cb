/*
 * Checks how a run's worker count is settled: the option wins, then CHECK_THREADS, and with
 * neither there is at least one worker. A guard object changes the process environment for one
 * scope, and the count functions read it during the call, so the guard must be made first and stay
 * alive until the result is in. The last test covers the stack size of a worker thread.
 */
#include "harness/run/worker_count.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "platform/env.h"

namespace harness {
namespace {

// Sets CHECK_THREADS for one test and puts back what was there.
class ThreadsVariable {
 public:
  // The old value is saved in the initializer, before the body overwrites it. A nullopt asks for
  // an absent variable, which is not the same as an empty one.
  explicit ThreadsVariable(std::optional<std::string_view> value)
      : saved_(platform::env_text(name)) {
    if (value) {
      EXPECT_TRUE(platform::env_set(name, *value));
    } else {
      EXPECT_TRUE(platform::env_unset(name));
    }
  }
  ~ThreadsVariable() {
    if (saved_) {
      (void)platform::env_set(name, *saved_);
    } else {
      (void)platform::env_unset(name);
    }
  }
  // A copy would put the saved value back a second time, possibly while another test relies on its
  // own.
  ThreadsVariable(const ThreadsVariable&) = delete;
  ThreadsVariable& operator=(const ThreadsVariable&) = delete;

 private:
  static constexpr std::string_view name = "CHECK_THREADS";
  std::optional<std::string> saved_;
};

// The size comparison must come first: with a longer `end` the subtraction would wrap around and
// substr would throw.
bool ends_with(std::string_view text, std::string_view end) {
  return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

TEST(WorkerCount, CheckThreadsByTheNumberRule) {
  struct Case {
    const char* value;
    std::size_t workers;  // 0: refused
  };
  // The last value is 2^64, one more than a 64-bit count can hold.
  const Case cases[] = {
      {"1", 1},  {"+3", 3}, {"16", 16},
      {"0", 0},  {"-1", 0}, {" 2", 0},
      {"2x", 0}, {"", 0},   {"18446744073709551616", 0},
  };
  for (const Case& c : cases) {
    const ThreadsVariable set(c.value);
    const WorkerCount count = default_worker_count();
    if (c.workers == 0) {
      ASSERT_FALSE(count.ok()) << c.value;
      EXPECT_EQ(count.error().text,
                std::string("CHECK_THREADS is `") + c.value + "`, should be a positive integer.");
      // The failure text names the place that judged the value.
      EXPECT_TRUE(ends_with(count.error().where.file_name(), "worker_count.cpp"))
          << count.error().where.file_name();
    } else {
      ASSERT_TRUE(count.ok()) << c.value << ": " << count.error().text;
      EXPECT_EQ(*count, c.workers) << c.value;
    }
  }
}

TEST(WorkerCount, OptionWinsWithoutReadingTheVariable) {
  // The table above shows "0" being refused, so a result of 5 means the variable did not matter,
  // while default options still report its error.
  const ThreadsVariable set("0");
  HarnessOptions options;
  options.test_threads = 5;
  const WorkerCount count = worker_count(options);
  ASSERT_TRUE(count.ok());
  EXPECT_EQ(*count, 5u);
  EXPECT_FALSE(worker_count(HarnessOptions{}).ok());
}

TEST(WorkerCount, WithoutTheVariableAtLeastOne) {
  const ThreadsVariable unset(std::nullopt);
  const WorkerCount count = default_worker_count();
  ASSERT_TRUE(count.ok());
  EXPECT_GE(*count, 1u);
}

TEST(WorkerStack, DefaultIsTwoMebibytes) {
  if (std::getenv("CHECK_MIN_STACK") != nullptr) GTEST_SKIP() << "CHECK_MIN_STACK is set";
  EXPECT_EQ(worker_stack_size(), std::size_t{2097152});
}

}  // namespace
}  // namespace harness
