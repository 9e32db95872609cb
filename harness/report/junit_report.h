#pragma once
// The JUnit XML document. Cumulative: the prolog goes out when the run
// begins, the rest on one line when it ends, because the suite element
// carries the counts that are known only then.

#include <memory>
#include <string>
#include <string_view>

#include "harness/report/report_sink.h"
#include "harness/report_writer.h"
#include "harness/run_records.h"

namespace harness {

struct JunitNames {
  std::string classname;
  std::string name;
};

// The class name and test name under which a check appears in the document.
JunitNames junit_class_and_name(CheckKind kind, std::string_view name);

// Decoded output as CDATA sections on one line. Line breaks are carried as
// character references between sections; a character XML cannot hold at all
// is written visibly as \u{hex}.
std::string cdata_wrap(std::string_view decoded_output);
// The same, appended to `out`.
void append_cdata(std::string& out, std::string_view decoded_output);

// A text as the value of a double-quoted attribute, on one line. Ill-formed
// UTF-8 is replaced first, so the document stays well formed.
std::string xml_attribute_text(std::string_view text);

class JunitReportWriter final : public ReportWriter {
 public:
  explicit JunitReportWriter(OutputSink sink = stdout_output());

  // A listing is written by the console writer: the listing events, like
  // the start and long-running notices, write nothing here.
  platform::Status begin_run(std::size_t count, std::optional<std::uint64_t> shuffle_seed) override;
  // Renders the check's element and keeps it; writes nothing.
  platform::Status check_finished(const CheckDesc& desc, const CheckOutcome& outcome,
                                  std::optional<Duration> duration, std::string_view output,
                                  const RunTally& tally) override;
  // Writes the document body and empties the kept elements.
  platform::Result<bool> end_run(const RunTally& tally) override;

 private:
  OutputSink sink_;
  // The test case elements of the finished checks, in their order.
  std::string body_;
};

std::unique_ptr<ReportWriter> make_junit_writer(OutputSink sink = stdout_output());

}  // namespace harness
