/*
 * Passes each listing or run event to a list of owned writers, in list order, on the calling
 * thread. The events that return a Status all go through `each`, which stops at the first error;
 * end_run has its own loop because it must also pick a verdict.
 */
#include "harness/report/fan_out_writer.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

#include "harness/run_records.h"
#include "harness/status_try.h"
#include "platform/error.h"

namespace harness {

using platform::Result;
using platform::Status;

namespace {

// Every event is one that a writer behind it may show, so each is passed on.
class FanOutWriter final : public ReportWriter {
 public:
  // Takes ownership of the writers. They are dereferenced without a null check, so the list must
  // hold none.
  explicit FanOutWriter(std::vector<std::unique_ptr<ReportWriter>> writers)
      : writers_(std::move(writers)) {}

  Status begin_listing() override {
    return each([](ReportWriter& w) { return w.begin_listing(); });
  }
  Status list_entry(const CheckDesc& desc, std::string_view type_word) override {
    return each([&](ReportWriter& w) { return w.list_entry(desc, type_word); });
  }
  Status end_listing(const ListingTally& tally) override {
    return each([&](ReportWriter& w) { return w.end_listing(tally); });
  }
  Status begin_run(std::size_t count, std::optional<std::uint64_t> shuffle_seed) override {
    return each([&](ReportWriter& w) { return w.begin_run(count, shuffle_seed); });
  }
  Status check_starting(const CheckDesc& desc) override {
    return each([&](ReportWriter& w) { return w.check_starting(desc); });
  }
  Status check_running_long(const CheckDesc& desc) override {
    return each([&](ReportWriter& w) { return w.check_running_long(desc); });
  }
  Status check_finished(const CheckDesc& desc, const CheckOutcome& outcome,
                        std::optional<Duration> duration, std::string_view output,
                        const RunTally& tally) override {
    return each(
        [&](ReportWriter& w) { return w.check_finished(desc, outcome, duration, output, tally); });
  }

  Result<bool> end_run(const RunTally& tally) override {
    std::optional<bool> verdict;
    for (const std::unique_ptr<ReportWriter>& writer : writers_) {
      Result<bool> given = writer->end_run(tally);
      if (!given.ok()) return std::move(given).error();
      // The first verdict is kept, but the loop goes on, since the later writers still have to be
      // told that the run has ended.
      if (!verdict) verdict = *given;
    }
    // With no writers there is no verdict to pass on, so it is worked out from the tally.
    return verdict.value_or(tally.failed == 0);
  }

 private:
  // The lambdas may capture the event's arguments by reference because each call is finished
  // before this returns.
  template <typename Call>
  Status each(Call call) {
    for (const std::unique_ptr<ReportWriter>& writer : writers_) INTAKE_TRY(call(*writer));
    return {};
  }

  std::vector<std::unique_ptr<ReportWriter>> writers_;
};

}  // namespace

std::unique_ptr<ReportWriter> make_fan_out_writer(
    std::vector<std::unique_ptr<ReportWriter>> writers) {
  return std::make_unique<FanOutWriter>(std::move(writers));
}

}  // namespace harness
