#pragma once
// The interface every report format implements. The base writes nothing:
// a writer overrides only the events it shows.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "harness/run_records.h"
#include "platform/error.h"

namespace harness {

// The operations are declared in the order their events fire: a listing is
// begin_listing, list_entry per entry, end_listing; a run is begin_run,
// then per check check_starting, at most one check_running_long and
// check_finished, then end_run. Only the main thread calls a writer, and
// the first error a call returns ends the listing or the run.
//
// Lifetimes: descriptions, outcomes, type words, output bytes and the
// listing tally are valid only for the call; a writer copies what it keeps.
// The run tally is one object for the whole run, valid until end_run
// returns, and changes between the calls; it holds results only. What a
// writer shows and how (ReportSettings) it is given once, when it is
// built, and keeps as its own copy.
class ReportWriter {
 public:
  virtual ~ReportWriter() = default;

  virtual platform::Status begin_listing() { return {}; }
  virtual platform::Status list_entry(const CheckDesc& /*desc*/, std::string_view /*type_word*/) {
    return {};
  }
  virtual platform::Status end_listing(const ListingTally& /*tally*/) { return {}; }

  virtual platform::Status begin_run(std::size_t /*count*/,
                                     std::optional<std::uint64_t> /*shuffle_seed*/) {
    return {};
  }
  virtual platform::Status check_starting(const CheckDesc& /*desc*/) { return {}; }
  // With several workers, once a check has run for longer than the notice
  // time, before its check_finished.
  virtual platform::Status check_running_long(const CheckDesc& /*desc*/) { return {}; }
  // `tally` does not yet count this check.
  virtual platform::Status check_finished(const CheckDesc& /*desc*/,
                                          const CheckOutcome& /*outcome*/,
                                          std::optional<Duration> /*duration*/,
                                          std::string_view /*output*/, const RunTally& /*tally*/) {
    return {};
  }
  // True exactly when the tally's failed count is 0.
  virtual platform::Result<bool> end_run(const RunTally& tally) { return tally.failed == 0; }
};

}  // namespace harness
