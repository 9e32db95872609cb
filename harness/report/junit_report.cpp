#include "harness/report/junit_report.h"

#include <utility>

#include "harness/output_capture.h"
#include "harness/report/report_numbers.h"
#include "harness/status_try.h"
#include "util/text.h"
#include "util/utf8.h"

namespace harness {

using platform::Result;
using platform::Status;

namespace {

// XML 1.0 has no way to carry the C0 controls other than tab, line feed and
// carriage return, nor U+FFFE and U+FFFF, not even as references. Gives the
// byte length of such a character at the start of `text`, or 0.
std::size_t unrepresentable_length(std::string_view text) {
  const auto byte = static_cast<unsigned char>(text[0]);
  if (byte < 0x20) return byte == 0x09 || byte == 0x0A || byte == 0x0D ? 0 : 1;
  if (byte == 0xEF && text.size() >= 3 && static_cast<unsigned char>(text[1]) == 0xBF &&
      (static_cast<unsigned char>(text[2]) == 0xBE ||
       static_cast<unsigned char>(text[2]) == 0xBF)) {
    return 3;
  }
  return 0;
}

// Writes such a character visibly, as \u{1b} or \u{fffe}.
void append_visible_escape(std::string& out, std::string_view character) {
  unsigned code = static_cast<unsigned char>(character[0]);
  if (character.size() == 3) code = 0xFFFE + (static_cast<unsigned char>(character[2]) & 1u);
  out += "\\u{";
  out += util::hex_digits(code);
  out.push_back('}');
}

// What an attribute value cannot hold literally. Tab, line feed and carriage
// return are legal there, but a parser would turn them into spaces.
std::string_view attribute_reference(char c) {
  switch (c) {
    case '"':
      return "&quot;";
    case '<':
      return "&lt;";
    case '>':
      return "&gt;";
    case '&':
      return "&amp;";
    case '\t':
      return "&#x9;";
    case '\n':
      return "&#xA;";
    case '\r':
      return "&#xD;";
    default:
      return {};
  }
}

// The first bytes of everything a section cannot hold as it is: "]]>",
// "<?", line breaks, the C0 controls and U+FFFE/U+FFFF (0xEF lead byte).
constexpr bool may_need_markup(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return byte < 0x20 || byte == ']' || byte == '<' || byte == 0xEF;
}

constexpr std::string_view section_open = "<![CDATA[";
constexpr std::string_view section_close = "]]>";

std::string testcase_start(const JunitNames& names, std::string_view time) {
  std::string out = "<testcase classname=\"";
  out += xml_attribute_text(names.classname);
  out += "\" name=\"";
  out += xml_attribute_text(names.name);
  out += "\" time=\"";
  out += time;
  out += '"';
  return out;
}

// The suite's test count. A run stopped early (fail-fast) reported fewer
// checks than it selected; counting the unreported ones would make readers
// that derive the passes from tests - failures - skipped show passes that
// never happened. So such a run counts what it reported: one element per
// finished check plus the ignored ones, which have none.
std::size_t suite_test_count(const RunTally& tally) {
  const std::size_t reported = tally.passed + tally.failed + tally.ignored + tally.measured;
  return reported < tally.total ? reported : tally.total;
}

}  // namespace

JunitNames junit_class_and_name(CheckKind kind, std::string_view name) {
  switch (kind) {
    case CheckKind::unit: {
      const std::size_t last = name.rfind("::");
      if (last == std::string_view::npos) return {"root", std::string(name)};
      return {std::string(name.substr(0, last)), std::string(name.substr(last + 2))};
    }
    case CheckKind::integration:
      return {"integration", std::string(name)};
    case CheckKind::doc: {
      constexpr std::string_view separator = " - ";
      const std::size_t first = name.find(separator);
      if (first != std::string_view::npos &&
          name.find(separator, first + separator.size()) == std::string_view::npos) {
        return {std::string(util::trim(name.substr(0, first))),
                std::string(util::trim(name.substr(first + separator.size())))};
      }
      return {"doc", std::string(util::trim(name))};
    }
    case CheckKind::unknown:
      break;
  }
  return {"unknown", std::string(name)};
}

std::string cdata_wrap(std::string_view text) {
  std::string out;
  append_cdata(out, text);
  return out;
}

void append_cdata(std::string& out, std::string_view text) {
  // Room for some markup too, and for the little the document adds after
  // it, so that neither moves a large output to new storage.
  out.reserve(out.size() + text.size() + text.size() / 16 + 4096);
  CdataWriter writer;
  writer.begin(out);
  writer.add(out, text);
  writer.end(out);
}

void CdataWriter::begin(std::string& out) {
  out += section_open;
  section_pending_ = false;
  held_.clear();
}

void CdataWriter::add(std::string& out, std::string_view text) {
  // Bytes held back from the last piece first, a byte of this one at a
  // time, until what they begin is decided.
  while (!held_.empty() && !text.empty()) {
    held_.push_back(text.front());
    text.remove_prefix(1);
    held_.erase(0, write(out, held_, Piece::more_may_follow));
  }
  if (!held_.empty()) return;
  const std::size_t done = write(out, text, Piece::more_may_follow);
  held_.assign(text.substr(done));
}

void CdataWriter::end(std::string& out) {
  (void)write(out, held_, Piece::last);
  held_.clear();
  // An empty section at the very end survives, as one at the very start does.
  open_if_pending(out);
  out += section_close;
}

void CdataWriter::open_if_pending(std::string& out) {
  if (section_pending_) out += section_open;
  section_pending_ = false;
}

std::size_t CdataWriter::write(std::string& out, std::string_view text, Piece piece) {
  // One walk over the text that yields what the step-by-step rewriting
  // ("]]>" split, "<?" split, line breaks moved out, empty sections dropped)
  // yields, except that an empty section is dropped only when both of its
  // ends are our own markup: the output's own text is never taken for one.
  // After a line break the next section is opened only once it gets text,
  // so that consecutive breaks leave no empty section between them.
  std::size_t i = 0;
  while (i < text.size()) {
    // Most text needs nothing: copy each run up to the next byte that may.
    std::size_t run = i;
    while (run < text.size() && !may_need_markup(text[run])) ++run;
    if (run != i) {
      open_if_pending(out);
      out.append(text, i, run - i);
      i = run;
      if (i == text.size()) break;
    }
    const std::string_view rest = text.substr(i);
    // What the rest may begin is known only with the next piece.
    if (piece != Piece::last && rest.size() < 3 &&
        (std::string_view("]]>").starts_with(rest) || rest == "<" ||
         (static_cast<unsigned char>(rest[0]) == 0xEF &&
          (rest.size() == 1 || static_cast<unsigned char>(rest[1]) == 0xBF)))) {
      return i;
    }
    if (rest.starts_with("]]>")) {
      open_if_pending(out);
      out += "]]]]><![CDATA[>";
      i += 3;
    } else if (rest.starts_with("<?")) {
      open_if_pending(out);
      out += "<]]><![CDATA[?";
      i += 2;
    } else if (rest[0] == '\n' || rest[0] == '\r') {
      if (!section_pending_) out += section_close;
      out += rest[0] == '\n' ? "&#xA;" : "&#xD;";
      section_pending_ = true;
      i += 1;
    } else if (const std::size_t length = unrepresentable_length(rest); length != 0) {
      open_if_pending(out);
      append_visible_escape(out, rest.substr(0, length));
      i += length;
    } else {
      open_if_pending(out);
      out.push_back(rest[0]);
      i += 1;
    }
  }
  return i;
}

std::string xml_attribute_text(std::string_view raw) {
  const std::string text = util::decode_lossy(raw);
  const std::string_view rest_of_text(text);
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const std::string_view rest = rest_of_text.substr(i);
    if (const std::string_view reference = attribute_reference(rest[0]); !reference.empty()) {
      out += reference;
      i += 1;
    } else if (const std::size_t length = unrepresentable_length(rest); length != 0) {
      append_visible_escape(out, rest.substr(0, length));
      i += length;
    } else {
      out.push_back(rest[0]);
      i += 1;
    }
  }
  return out;
}

JunitReportWriter::JunitReportWriter(ReportSettings settings, OutputSink sink)
    : settings_(std::move(settings)), sink_(std::move(sink)) {}

Status JunitReportWriter::begin_run(std::size_t, std::optional<std::uint64_t>) {
  return sink_("<?xml version=\"1.0\" encoding=\"UTF-8\"?>");
}

Status JunitReportWriter::check_finished(const CheckDesc& desc, const CheckOutcome& outcome,
                                         std::optional<Duration> duration, std::string_view output,
                                         const RunTally& /*tally*/) {
  // Rendered at once: the element is all the writer keeps of a check.
  using Kind = CheckOutcome::Kind;
  const JunitNames names = junit_class_and_name(desc.kind, desc.name);
  const std::string time = format_decimal(seconds_of(duration.value_or(Duration::zero())));
  // The output goes in as captured: its sections are made only as the
  // document is written.
  auto append_output = [&] {
    body_ += "<system-out>";
    outputs_.push_back({body_.size(), std::string(output)});
    body_ += "</system-out>";
  };
  switch (outcome.kind) {
    case Kind::passed:
      body_ += testcase_start(names, time);
      if (settings_.show_output && !output.empty()) {
        body_ += '>';
        append_output();
        body_ += "</testcase>";
      } else {
        body_ += "/>";
      }
      break;
    case Kind::failed:
    case Kind::failed_with_message:
      body_ += testcase_start(names, time);
      body_ += '>';
      if (outcome.kind == Kind::failed) {
        body_ += "<failure type=\"assert\"/>";
      } else {
        body_ += "<failure message=\"";
        body_ += xml_attribute_text(outcome.message);
        body_ += "\" type=\"assert\"/>";
      }
      if (!output.empty()) append_output();
      body_ += "</testcase>";
      break;
    case Kind::time_limit_exceeded:
      body_ += testcase_start(names, time);
      body_ += "><failure type=\"timeout\"/></testcase>";
      break;
    case Kind::measured:
      body_ += "<testcase classname=\"benchmark::";
      body_ += xml_attribute_text(names.classname);
      body_ += "\" name=\"";
      body_ += xml_attribute_text(names.name);
      body_ += "\" time=\"";
      body_ += format_decimal(outcome.bench.sum);
      body_ += "\" />";
      break;
    case Kind::ignored:
      break;
  }
  return {};
}

Result<bool> JunitReportWriter::end_run(const RunTally& tally) {
  std::string head = "<testsuites>";
  head += "<testsuite name=\"test\" package=\"test\" id=\"0\" errors=\"0\" failures=\"";
  head += std::to_string(tally.failed);
  head += "\" tests=\"";
  head += std::to_string(suite_test_count(tally));
  head += "\" skipped=\"";
  head += std::to_string(tally.ignored);
  head += "\" >";

  Gathered out(sink_);
  Status written = out.put(head);
  std::size_t from = 0;
  for (const KeptOutput& kept : outputs_) {
    if (written) written = out.put(std::string_view(body_).substr(from, kept.at - from));
    if (written) written = write_sections(out, kept.bytes);
    from = kept.at;
  }
  if (written) written = out.put(std::string_view(body_).substr(from));
  if (written) written = out.put("<system-out/><system-err/></testsuite></testsuites>\n");
  if (written) written = out.flush();
  body_.clear();
  outputs_.clear();
  if (!written) return std::move(written).error();
  return tally.failed == 0;
}

Status JunitReportWriter::Gathered::put(std::string_view bytes) {
  if (pending_.size() + bytes.size() < at_most) {
    pending_ += bytes;
    return {};
  }
  INTAKE_TRY(flush());
  if (bytes.size() >= at_most) return sink_(bytes);
  pending_ = bytes;
  return {};
}

Status JunitReportWriter::Gathered::flush() {
  if (pending_.empty()) return {};
  Status written = sink_(pending_);
  pending_.clear();
  return written;
}

Status JunitReportWriter::write_sections(Gathered& out, std::string_view output) {
  // Decoded and escaped a piece at a time: the sections of a large output
  // may be several times the size of its bytes.
  CdataWriter sections;
  sections.begin(out.text());
  CapturedText text(output);
  for (std::string_view decoded = text.next(); !decoded.empty(); decoded = text.next()) {
    while (!decoded.empty()) {
      const std::string_view part = decoded.substr(0, Gathered::at_most);
      decoded.remove_prefix(part.size());
      sections.add(out.text(), part);
      INTAKE_TRY(out.settle());
    }
  }
  sections.end(out.text());
  return out.settle();
}

std::unique_ptr<ReportWriter> make_junit_writer(const ReportSettings& settings, OutputSink sink) {
  return std::make_unique<JunitReportWriter>(settings, std::move(sink));
}

}  // namespace harness
