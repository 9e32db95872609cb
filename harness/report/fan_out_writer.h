#pragma once
// Several writers behind one: the report and the run log of one run or
// listing, each told every event.

#include <memory>
#include <vector>

#include "harness/report_writer.h"

namespace harness {

// Hands each event to `writers` in the order given, each one finishing
// before the next is called. The first error ends the event there: the
// writers after it do not see it, as a single writer's error ends the run
// or the listing. end_run gives the first writer's verdict (every writer
// gives the same one, from the same tally). None of `writers` is null.
std::unique_ptr<ReportWriter> make_fan_out_writer(
    std::vector<std::unique_ptr<ReportWriter>> writers);

}  // namespace harness
