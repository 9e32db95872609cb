#pragma once
// The JUnit XML document. Cumulative: the prolog goes out when the run
// begins, the rest on one line when it ends, because the suite element
// carries the counts that are known only then (written in pieces, so that
// a large output is never held escaped).

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "harness/report/report_settings.h"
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

// The same in pieces: begin, then add each piece of the text in order,
// then end, gives what append_cdata gives for the whole, however the text
// is cut. A piece's last bytes that may begin markup ("]", "]]", "<", the
// start of U+FFFE) are held back until the next piece decides them.
class CdataWriter {
 public:
  void begin(std::string& out);
  void add(std::string& out, std::string_view decoded_piece);
  void end(std::string& out);

 private:
  // Whether text may follow the piece being written.
  enum class Piece { more_may_follow, last };
  // Writes `text` from its start and gives how far: all of it when it is
  // the last piece, else up to bytes whose markup the following text
  // decides.
  std::size_t write(std::string& out, std::string_view text, Piece piece);
  void open_if_pending(std::string& out);

  bool section_pending_ = false;
  std::string held_;  // at most two bytes
};

// A text as the value of a double-quoted attribute, on one line. Ill-formed
// UTF-8 is replaced first, so the document stays well formed.
std::string xml_attribute_text(std::string_view text);

class JunitReportWriter final : public ReportWriter {
 public:
  // The settings are copied.
  explicit JunitReportWriter(ReportSettings settings, OutputSink sink = stdout_output());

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
  // Gathers the document's small pieces into few writes; a large piece is
  // written where it lies.
  class Gathered {
   public:
    static constexpr std::size_t at_most = std::size_t{64} << 10;
    explicit Gathered(const OutputSink& sink) : sink_(sink) {}
    // Appended to freely; settle() then writes it once it is large.
    std::string& text() noexcept { return pending_; }
    platform::Status settle() { return pending_.size() >= at_most ? flush() : platform::Status{}; }
    platform::Status put(std::string_view bytes);
    platform::Status flush();

   private:
    const OutputSink& sink_;
    std::string pending_;
  };

  // An output's sections, written piece by piece.
  platform::Status write_sections(Gathered& out, std::string_view output);

  ReportSettings settings_;
  OutputSink sink_;
  // The test case elements of the finished checks, in their order, without
  // the outputs they show: escaped, an output can be several times as long
  // as its bytes, so each is kept as captured and its place in the body.
  struct KeptOutput {
    std::size_t at;  // in body_
    std::string bytes;
  };
  std::string body_;
  std::vector<KeptOutput> outputs_;
};

std::unique_ptr<ReportWriter> make_junit_writer(const ReportSettings& settings,
                                                OutputSink sink = stdout_output());

}  // namespace harness
