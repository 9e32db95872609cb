#pragma once
// Several writers behind one: the report and the run log of one run or
// listing, each told every event.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "harness/report_writer.h"
#include "harness/run_records.h"
#include "platform/error.h"

namespace harness {

// Hands each event to its writers in the order they were given, each one
// finishing before the next is called. The first error ends the event
// there: the writers after it do not see it, as a single writer's error
// ends the run or the listing. end_run gives the first writer's verdict
// (every writer gives the same one, from the same tally).
class FanOutWriter final : public ReportWriter {
 public:
  // None of `writers` is null.
  explicit FanOutWriter(std::vector<std::unique_ptr<ReportWriter>> writers);

  platform::Status begin_listing() override;
  platform::Status list_entry(const CheckDesc& desc, std::string_view type_word) override;
  platform::Status end_listing(const ListingTally& tally) override;
  platform::Status begin_run(std::size_t count, std::optional<std::uint64_t> shuffle_seed) override;
  platform::Status check_starting(const CheckDesc& desc) override;
  platform::Status check_running_long(const CheckDesc& desc) override;
  platform::Status check_finished(const CheckDesc& desc, const CheckOutcome& outcome,
                                  std::optional<Duration> duration, std::string_view output,
                                  const RunTally& tally) override;
  platform::Result<bool> end_run(const RunTally& tally) override;

 private:
  template <typename Call>
  platform::Status each(Call call);

  std::vector<std::unique_ptr<ReportWriter>> writers_;
};

}  // namespace harness
