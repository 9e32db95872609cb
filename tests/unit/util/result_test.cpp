#include "util/result.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <variant>

namespace util {
namespace {

struct Why {
  std::string text;
};

// A value that cannot be copied travels out of the result by moving, and
// the error of a failed result is moved out whole, not sliced or copied.
TEST(Result, MoveOnlyValuesAndErrorsLeaveByMoving) {
  Result<std::unique_ptr<int>, Why> made = std::make_unique<int>(7);
  ASSERT_TRUE(made.ok());
  EXPECT_EQ(**made, 7);
  std::unique_ptr<int> taken = std::move(made).value();
  ASSERT_NE(taken, nullptr);
  EXPECT_EQ(*taken, 7);

  Result<int, std::unique_ptr<Why>> failed = std::make_unique<Why>(Why{"gone"});
  ASSERT_FALSE(failed.ok());
  std::unique_ptr<Why> why = std::move(failed).error();
  ASSERT_NE(why, nullptr);
  EXPECT_EQ(why->text, "gone");
}

// A caller that skipped ok() must not read a blank value or a blank error.
TEST(Result, ReadingTheSideNotHeldThrows) {
  const Result<std::string, Why> value = std::string("text");
  EXPECT_TRUE(static_cast<bool>(value));
  EXPECT_EQ(value->size(), 4U);
  EXPECT_THROW(static_cast<void>(value.error()), std::bad_variant_access);

  const Result<std::string, Why> error = Why{"no text"};
  EXPECT_FALSE(static_cast<bool>(error));
  EXPECT_EQ(error.error().text, "no text");
  EXPECT_THROW(static_cast<void>(error.value()), std::bad_variant_access);

  const Result<void, Why> done = Result<void, Why>::success();
  EXPECT_TRUE(done.ok());
  EXPECT_TRUE((Result<void, Why>{}.ok()));
  EXPECT_THROW(static_cast<void>(done.error()), std::bad_variant_access);

  Result<void, Why> refused = Why{"refused"};
  EXPECT_FALSE(refused.ok());
  EXPECT_EQ(std::move(refused).error().text, "refused");
}

}  // namespace
}  // namespace util
