// The run log as a writer of its own: the lines it writes for a listing and
// a run, and where it stands beside the report it is composed with.
#include "harness/run/run_log.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/fs.h"
#include "tests/unit/scratch_dir.h"

namespace harness {
namespace {

using namespace std::chrono_literals;

std::string slurp(const std::string& path) {
  auto bytes = platform::read_file(path);
  return bytes.ok() ? *bytes : "<unreadable>";
}

CheckDesc named(std::string name) {
  CheckDesc desc;
  desc.name = std::move(name);
  return desc;
}

// The lines the run loop wrote into the log before the log became a
// writer: a listed entry's type word and name, a finished check's result
// word, name and time; no other event writes anything.
TEST(RunLogWriter, WritesTheLinesOfAListingAndARun) {
  const test_support::ScratchDir dir;
  const std::string path = dir.file("run.log");
  {
    auto file = platform::OutputFile::create(path);
    ASSERT_TRUE(file.ok());
    RunLogWriter log(std::move(file).value());
    ListingTally listed;
    RunTally tally;
    CheckDesc ignored = named("later");
    ignored.ignore_message = "needs a network";
    ASSERT_TRUE(log.begin_listing().ok());
    ASSERT_TRUE(log.list_entry(named("a"), "test").ok());
    ASSERT_TRUE(log.list_entry(named("b"), "benchmark").ok());
    ASSERT_TRUE(log.end_listing(listed).ok());
    ASSERT_TRUE(log.begin_run(3, 7).ok());
    ASSERT_TRUE(log.check_starting(named("a")).ok());
    ASSERT_TRUE(log.check_running_long(named("a")).ok());
    ASSERT_TRUE(
        log.check_finished(named("a"), CheckOutcome::passed(), 412ms, "output", tally).ok());
    ASSERT_TRUE(
        log.check_finished(named("f"), CheckOutcome::failed_with("why"), {}, "", tally).ok());
    ASSERT_TRUE(log.check_finished(ignored, CheckOutcome::ignored(), {}, "", tally).ok());
    tally.failed = 1;
    const platform::Result<bool> verdict = log.end_run(tally);
    ASSERT_TRUE(verdict.ok());
    EXPECT_FALSE(*verdict);
  }
  EXPECT_EQ(slurp(path),
            "test a\nbenchmark b\n"
            "ok a <0.412s>\nfailed: why f\nignored: needs a network later\n");
}

// A report that, at each event it shows, notes what the log holds by then.
class LogWatcher final : public ReportWriter {
 public:
  LogWatcher(std::string path, std::vector<std::string>& seen)
      : path_(std::move(path)), seen_(seen) {}
  platform::Status list_entry(const CheckDesc&, std::string_view) override { return look(); }
  platform::Status check_finished(const CheckDesc&, const CheckOutcome&, std::optional<Duration>,
                                  std::string_view, const RunTally&) override {
    return look();
  }

 private:
  platform::Status look() {
    seen_.push_back(slurp(path_));
    return {};
  }
  std::string path_;
  std::vector<std::string>& seen_;
};

// A finished check's line is in the log before the report shows the check;
// a listed entry's goes in after the report has listed it.
TEST(RunLogWriter, StandsBeforeTheReportInARunAndAfterItInAListing) {
  const test_support::ScratchDir dir;
  const std::string path = dir.file("run.log");
  std::vector<std::string> seen;
  RunTally tally;
  {
    auto writer =
        with_run_log(std::make_unique<LogWatcher>(path, seen), path, RunLogPlace::before_report);
    ASSERT_TRUE(writer.ok());
    ASSERT_TRUE((*writer)->check_finished(named("a"), CheckOutcome::passed(), {}, "", tally).ok());
    ASSERT_TRUE((*writer)->check_finished(named("b"), CheckOutcome::failed(), {}, "", tally).ok());
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"ok a\n", "ok a\nfailed b\n"}));

  seen.clear();
  {
    auto writer =
        with_run_log(std::make_unique<LogWatcher>(path, seen), path, RunLogPlace::after_report);
    ASSERT_TRUE(writer.ok());
    ASSERT_TRUE((*writer)->list_entry(named("a"), "test").ok());
    ASSERT_TRUE((*writer)->list_entry(named("b"), "test").ok());
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"", "test a\n"}));
  EXPECT_EQ(slurp(path), "test a\ntest b\n");
}

TEST(RunLogWriter, NoPathLeavesTheReportAloneAndAnUncreatableOneIsTheError) {
  std::vector<std::string> seen;
  auto report = std::make_unique<LogWatcher>("", seen);
  const ReportWriter* const alone = report.get();
  auto same = with_run_log(std::move(report), std::nullopt, RunLogPlace::before_report);
  ASSERT_TRUE(same.ok());
  EXPECT_EQ(same->get(), alone);

  const test_support::ScratchDir dir;
  auto missing = with_run_log(std::make_unique<LogWatcher>("", seen),
                              dir.file("no-such-directory/run.log"), RunLogPlace::after_report);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().kind, platform::ErrorKind::not_found);
}

}  // namespace
}  // namespace harness
