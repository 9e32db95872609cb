#include "harness/report_writer.h"

#include <gtest/gtest.h>

#include <cstddef>

namespace harness {
namespace {

// A writer that shows nothing: every event succeeds, and the verdict still
// follows the failed count.
class Silent final : public ReportWriter {};

TEST(ReportWriterBase, WritesNothingAndJudgesByTheFailedCount) {
  Silent writer;
  CheckDesc desc;
  desc.name = "a";
  EXPECT_TRUE(writer.begin_listing().ok());
  EXPECT_TRUE(writer.list_entry(desc, "test").ok());
  EXPECT_TRUE(writer.end_listing(ListingTally{}).ok());
  EXPECT_TRUE(writer.begin_run(1, 7).ok());
  EXPECT_TRUE(writer.check_starting(desc).ok());
  EXPECT_TRUE(writer.check_running_long(desc).ok());
  RunTally tally;
  EXPECT_TRUE(writer.check_finished(desc, CheckOutcome::failed(), std::nullopt, "", tally).ok());
  for (const std::size_t failed : {0u, 1u, 3u}) {
    tally.failed = failed;
    const platform::Result<bool> verdict = writer.end_run(tally);
    ASSERT_TRUE(verdict.ok());
    EXPECT_EQ(*verdict, failed == 0) << failed;
  }
}

}  // namespace
}  // namespace harness
