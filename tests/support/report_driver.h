#pragma once
// Drives a report writer with the events the run loop sends, and records
// what the writer hands to its sink.

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "harness/report/report_settings.h"
#include "harness/report/report_sink.h"
#include "harness/report_writer.h"
#include "harness/run_records.h"
#include "tests/support/report_events.h"

namespace harness::testing {

// Each call the writer makes to its sink, as one string.
struct SinkRecord {
  std::vector<std::string> writes;

  OutputSink sink() {
    return [this](std::string_view bytes) {
      writes.emplace_back(bytes);
      return platform::Status::success();
    };
  }
  std::string all() const {
    std::string out;
    for (const std::string& w : writes) out += w;
    return out;
  }
};

// A sink whose reader has gone.
inline OutputSink broken_sink() {
  return [](std::string_view) -> platform::Status {
    return platform::make_error(platform::ErrorKind::broken_pipe, "reader gone");
  };
}

struct Completion {
  CheckDesc desc;
  CheckOutcome outcome;
  std::optional<Duration> duration;
  std::string output;
};

// The settings of a run that shows passed checks' output or not, all else
// left as it comes.
inline ReportSettings output_shown(bool shown) {
  ReportSettings settings;
  settings.show_output = shown;
  return settings;
}

// Sends events in run order and keeps the tally the way the run loop does:
// the writer sees each completion before the tally counts it.
class RunDriver {
 public:
  explicit RunDriver(ReportWriter& writer) : writer_(writer) {}

  void plan(std::size_t count, std::optional<std::uint64_t> seed = std::nullopt,
            std::size_t filtered_out = 0) {
    tally.filtered_out = filtered_out;
    tally.total = count;
    ASSERT_TRUE(writer_.begin_run(count, seed).ok());
  }

  void run(const Completion& c) {
    ASSERT_TRUE(writer_.check_starting(c.desc).ok());
    finish(c);
  }

  void finish(const Completion& c) {
    ASSERT_TRUE(writer_.check_finished(c.desc, c.outcome, c.duration, c.output, tally).ok());
    count_finished(tally, c.desc, c.outcome, c.output);
  }

  // A run of one check from its plan to its end: the verdict end_run gives.
  bool run_one(const Completion& c, Duration suite_duration = std::chrono::seconds(1)) {
    plan(1);
    run(c);
    return end(suite_duration);
  }

  // The verdict end_run gives.
  bool end(Duration suite_duration) {
    tally.suite_duration = suite_duration;
    platform::Result<bool> verdict = writer_.end_run(tally);
    EXPECT_TRUE(verdict.ok());
    return verdict.ok() && *verdict;
  }

  RunTally tally;

 private:
  ReportWriter& writer_;
};

// A writer of type W whose sink is recorded, and the driver of its run:
// what a report test begins with.
template <typename W>
struct RecordedRun {
  explicit RecordedRun(const ReportSettings& settings = {})
      : writer(settings, record.sink()), driver(writer) {}
  RecordedRun(const RecordedRun&) = delete;
  RecordedRun& operator=(const RecordedRun&) = delete;

  SinkRecord record;
  W writer;
  RunDriver driver;
};

// What a writer gives back when its sink's reader has gone: that error.
template <typename Answer>
void expect_broken_pipe(const Answer& answer) {
  ASSERT_FALSE(answer.ok());
  EXPECT_EQ(answer.error().kind, platform::ErrorKind::broken_pipe) << answer.error().describe();
}

}  // namespace harness::testing
