#include "harness/report/fan_out_writer.h"

#include <utility>

#include "harness/status_try.h"

namespace harness {

using platform::Result;
using platform::Status;

FanOutWriter::FanOutWriter(std::vector<std::unique_ptr<ReportWriter>> writers)
    : writers_(std::move(writers)) {}

template <typename Call>
Status FanOutWriter::each(Call call) {
  for (const std::unique_ptr<ReportWriter>& writer : writers_) INTAKE_TRY(call(*writer));
  return {};
}

Status FanOutWriter::begin_listing() {
  return each([](ReportWriter& w) { return w.begin_listing(); });
}

Status FanOutWriter::list_entry(const CheckDesc& desc, std::string_view type_word) {
  return each([&](ReportWriter& w) { return w.list_entry(desc, type_word); });
}

Status FanOutWriter::end_listing(const ListingTally& tally) {
  return each([&](ReportWriter& w) { return w.end_listing(tally); });
}

Status FanOutWriter::begin_run(std::size_t count, std::optional<std::uint64_t> shuffle_seed) {
  return each([&](ReportWriter& w) { return w.begin_run(count, shuffle_seed); });
}

Status FanOutWriter::check_starting(const CheckDesc& desc) {
  return each([&](ReportWriter& w) { return w.check_starting(desc); });
}

Status FanOutWriter::check_running_long(const CheckDesc& desc) {
  return each([&](ReportWriter& w) { return w.check_running_long(desc); });
}

Status FanOutWriter::check_finished(const CheckDesc& desc, const CheckOutcome& outcome,
                                    std::optional<Duration> duration, std::string_view output,
                                    const RunTally& tally) {
  return each(
      [&](ReportWriter& w) { return w.check_finished(desc, outcome, duration, output, tally); });
}

Result<bool> FanOutWriter::end_run(const RunTally& tally) {
  std::optional<bool> verdict;
  for (const std::unique_ptr<ReportWriter>& writer : writers_) {
    Result<bool> given = writer->end_run(tally);
    if (!given.ok()) return std::move(given).error();
    if (!verdict) verdict = *given;
  }
  return verdict.value_or(tally.failed == 0);
}

}  // namespace harness
