#pragma once
// A report writer that writes nothing and keeps every call as one line, so
// that tests can compare the event stream of a run or a listing.

#include <optional>
#include <string>
#include <vector>

#include "harness/report_writer.h"
#include "harness/run_records.h"
#include "platform/error.h"

namespace test_support {

class RecordingWriter final : public harness::ReportWriter {
 public:
  std::vector<std::string> events;
  // Counted checks of the tally each check_finished received.
  std::vector<std::size_t> counted_at_finish;
  // An event whose line starts with this fails with an I/O error.
  std::optional<std::string> fail_at;

  // The lines of one kind only ("starting", "finished", ...), without the
  // kind word.
  std::vector<std::string> only(std::string_view kind) const {
    std::vector<std::string> out;
    const std::string prefix = std::string(kind) + ' ';
    for (const std::string& e : events) {
      if (e.rfind(prefix, 0) == 0) out.push_back(e.substr(prefix.size()));
    }
    return out;
  }

  platform::Status begin_listing() override { return note("begin_listing"); }
  platform::Status list_entry(const harness::CheckDesc& desc, std::string_view type) override {
    return note("list " + desc.name + " " + std::string(type));
  }
  platform::Status end_listing(const harness::ListingTally& t) override {
    return note("end_listing " + std::to_string(t.checks) + " " + std::to_string(t.benchmarks) +
                " " + std::to_string(t.ignored));
  }
  platform::Status begin_run(std::size_t count, std::optional<std::uint64_t> seed) override {
    return note("begin_run " + std::to_string(count) + " " +
                (seed ? std::to_string(*seed) : std::string("-")));
  }
  platform::Status check_starting(const harness::CheckDesc& desc) override {
    return note("starting " + desc.name);
  }
  platform::Status check_running_long(const harness::CheckDesc& desc) override {
    return note("long " + desc.name);
  }
  platform::Status check_finished(const harness::CheckDesc& desc,
                                  const harness::CheckOutcome& outcome,
                                  std::optional<harness::Duration>, std::string_view,
                                  const harness::RunTally& tally) override {
    counted_at_finish.push_back(tally.passed + tally.failed + tally.ignored + tally.measured);
    return note("finished " + desc.name + " " + word(outcome));
  }
  platform::Result<bool> end_run(const harness::RunTally& tally) override {
    platform::Status s = note("end_run");
    if (!s.ok()) return std::move(s).error();
    return tally.failed == 0;
  }

  static std::string word(const harness::CheckOutcome& o) {
    using K = harness::CheckOutcome::Kind;
    switch (o.kind) {
      case K::passed:
        return "ok";
      case K::failed:
        return "FAILED";
      case K::failed_with_message:
        return "FAILED(" + o.message + ")";
      case K::ignored:
        return "ignored";
      case K::measured:
        return "bench";
      case K::time_limit_exceeded:
        return "TIME";
    }
    return "?";
  }

 private:
  platform::Status note(std::string line) {
    if (fail_at && line.rfind(*fail_at, 0) == 0) {
      return platform::make_error(platform::ErrorKind::broken_pipe, "recorded writer refused");
    }
    events.push_back(std::move(line));
    return {};
  }
};

}  // namespace test_support
