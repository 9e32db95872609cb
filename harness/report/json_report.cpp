/*
 * Turns each event of a listing or run into a JSON object on a line of its own and hands it to the
 * sink. The helpers append fields to a growing string, each with a leading comma, so a line has to
 * open with a first field written by hand. Names, messages and captured output go through
 * append_json_escaped, while keys and fixed words are added as they are. emit ends the line and
 * sends it; check_finished also calls the sink directly, to send long output in parts before its
 * line is complete.
 */
#include "harness/report/json_report.h"

#include <utility>

#include "harness/output_capture.h"
#include "harness/report/report_numbers.h"
#include "harness/status_try.h"

namespace harness {

using platform::Result;
using platform::Status;

namespace {

// Appends `, "key": "value"` with the value escaped.
void add_text(std::string& line, std::string_view key, std::string_view value) {
  line += ", \"";
  line += key;
  line += "\": \"";
  append_json_escaped(line, value);
  line += '"';
}

// Appends `, "key": value` for a number or a literal.
void add_raw(std::string& line, std::string_view key, std::string_view value) {
  line += ", \"";
  line += key;
  line += "\": ";
  // Goes in without quotes or escaping, so free text passed here would break the JSON.
  line += value;
}

void add_count(std::string& line, std::string_view key, std::uint64_t value) {
  add_raw(line, key, std::to_string(value));
}

// `{ "type": "test", "event": "<event>", "name": "<name>" }`
std::string test_event_line(std::string_view event, std::string_view name) {
  std::string line = "{ \"type\": \"test\", \"event\": \"";
  line += event;
  line += '"';
  add_text(line, "name", name);
  line += " }";
  return line;
}

// The event of a result line; a measured benchmark has a line of its own.
std::string_view event_word(CheckOutcome::Kind kind) {
  if (kind == CheckOutcome::Kind::passed) return "ok";
  if (kind == CheckOutcome::Kind::ignored) return "ignored";
  // Covers both failure kinds and an exceeded time limit; check_finished tells them apart by a
  // message or reason field.
  return "failed";
}

}  // namespace

void append_json_escaped(std::string& out, std::string_view text) {
  static constexpr char hex[] = "0123456789abcdef";
  // Everything before `copied` is already in `out`. Ordinary bytes only move `i` on, and are
  // copied as one run when a byte that needs replacing turns up or the text ends.
  std::size_t copied = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    std::string_view replacement;
    char unicode[6] = {'\\', 'u', '0', '0', 0, 0};
    switch (byte) {
      case 0x22:
        replacement = "\\\"";
        break;
      case 0x5C:
        replacement = "\\\\";
        break;
      case 0x08:
        replacement = "\\b";
        break;
      case 0x09:
        replacement = "\\t";
        break;
      case 0x0A:
        replacement = "\\n";
        break;
      case 0x0C:
        replacement = "\\f";
        break;
      case 0x0D:
        replacement = "\\r";
        break;
      default:
        // `continue` belongs to the for loop, so an ordinary byte skips the copying below. Of the
        // bytes from 0x20 up that have no case of their own, only 0x7F is escaped.
        if (byte >= 0x20 && byte != 0x7F) continue;
        unicode[4] = hex[byte >> 4];
        unicode[5] = hex[byte & 0xF];
        replacement = std::string_view(unicode, sizeof unicode);
        break;
    }
    // `replacement` may point into `unicode`, which lives for this pass only, so it is appended
    // before the pass ends.
    out.append(text, copied, i - copied);
    out += replacement;
    copied = i + 1;
  }
  // The tail after the last replaced byte, or the whole text if none was replaced. When the last
  // byte was replaced, `copied` equals the size and nothing is added.
  out.append(text, copied);
}

std::string json_escape(std::string_view text) {
  std::string out;
  // Escaping never shortens the text, so this is the least room needed.
  out.reserve(text.size());
  append_json_escaped(out, text);
  return out;
}

JsonReportWriter::JsonReportWriter(ReportSettings settings, OutputSink sink)
    : settings_(std::move(settings)), sink_(std::move(sink)) {}

Status JsonReportWriter::emit(std::string line) {
  line += '\n';
  return sink_(line);
}

Status JsonReportWriter::begin_listing() {
  return emit("{ \"type\": \"suite\", \"event\": \"discovery\" }");
}

Status JsonReportWriter::list_entry(const CheckDesc& desc, std::string_view type_word) {
  std::string line = "{ \"type\": \"";
  line += type_word;
  line += "\", \"event\": \"discovered\"";
  add_text(line, "name", desc.name);
  add_raw(line, "ignore", desc.ignore ? "true" : "false");
  // The field is written for every entry, as an empty string when there is no message, unlike the
  // message of a result line.
  add_text(line, "ignore_message", desc.ignore_message.value_or(std::string()));
  add_text(line, "source_path", desc.source_path);
  add_count(line, "start_line", desc.start_line);
  add_count(line, "start_col", desc.start_col);
  add_count(line, "end_line", desc.end_line);
  add_count(line, "end_col", desc.end_col);
  line += " }";
  return emit(std::move(line));
}

Status JsonReportWriter::end_listing(const ListingTally& tally) {
  std::string line = "{ \"type\": \"suite\", \"event\": \"completed\"";
  add_count(line, "tests", tally.checks);
  add_count(line, "benchmarks", tally.benchmarks);
  // Ignored checks are not added to the total: 5 checks and 2 benchmarks give 7, however many of
  // them are ignored.
  add_count(line, "total", tally.checks + tally.benchmarks);
  add_count(line, "ignored", tally.ignored);
  line += " }";
  return emit(std::move(line));
}

Status JsonReportWriter::begin_run(std::size_t count, std::optional<std::uint64_t> shuffle_seed) {
  std::string line = "{ \"type\": \"suite\", \"event\": \"started\"";
  add_count(line, "test_count", count);
  if (shuffle_seed) add_count(line, "shuffle_seed", *shuffle_seed);
  line += " }";
  return emit(std::move(line));
}

Status JsonReportWriter::check_starting(const CheckDesc& desc) {
  return emit(test_event_line("started", desc.name));
}

Status JsonReportWriter::check_running_long(const CheckDesc& desc) {
  return emit(test_event_line("timeout", desc.name));
}

Status JsonReportWriter::check_finished(const CheckDesc& desc, const CheckOutcome& outcome,
                                        std::optional<Duration> duration, std::string_view output,
                                        const RunTally& /*tally*/) {
  using Kind = CheckOutcome::Kind;
  // A measured benchmark returns from this branch, so its line carries neither the duration nor
  // the captured output.
  if (outcome.kind == Kind::measured) {
    std::string line = "{ \"type\": \"bench\"";
    add_text(line, "name", desc.name);
    add_raw(line, "median", format_decimal(outcome.bench.median));
    add_raw(line, "deviation", format_decimal(outcome.bench.deviation()));
    if (outcome.bench.mb_per_second != 0) {
      add_count(line, "mib_per_second", outcome.bench.mb_per_second);
    }
    line += " }";
    return emit(std::move(line));
  }

  std::string line = "{ \"type\": \"test\"";
  add_text(line, "name", desc.name);
  line += ", \"event\": \"";
  line += event_word(outcome.kind);
  line += '"';
  if (duration) add_raw(line, "exec_time", format_decimal(seconds_of(*duration)));
  // Output of a passed check is shown only on request; any other result carries its output
  // whenever there is some.
  if (!output.empty() && (settings_.show_output || outcome.kind != Kind::passed)) {
    // Escaped and written a piece at a time: escaped, a large output can be
    // several times the size of its bytes.
    constexpr std::size_t written_at = std::size_t{64} << 10;
    line += ", \"stdout\": \"";
    CapturedText text(output);
    for (std::string_view piece = text.next(); !piece.empty(); piece = text.next()) {
      while (!piece.empty()) {
        // A part may end in the middle of a multi-byte character. That does no harm, because the
        // escaping works on single bytes and the parts go out in order.
        const std::string_view part = piece.substr(0, written_at);
        piece.remove_prefix(part.size());
        append_json_escaped(line, part);
        // The line's opening fields leave with the first part. For 150 KiB of plain ASCII the
        // parts are 65536, 65536 and 22528 bytes: the first two are sent here, and the last waits
        // for the closing fields. No line break is added until emit.
        if (line.size() >= written_at) {
          INTAKE_TRY(sink_(line));
          line.clear();
        }
      }
    }
    line += '"';
  }
  // A plain failure gets no extra field, and an ignored check gets one only if its description has
  // a message.
  if (outcome.kind == Kind::failed_with_message) {
    add_text(line, "message", outcome.message);
  } else if (outcome.kind == Kind::time_limit_exceeded) {
    line += ", \"reason\": \"time limit exceeded\"";
  } else if (outcome.kind == Kind::ignored && desc.ignore_message) {
    add_text(line, "message", *desc.ignore_message);
  }
  line += " }";
  return emit(std::move(line));
}

Result<bool> JsonReportWriter::end_run(const RunTally& tally) {
  const bool verdict = tally.failed == 0;
  std::string line = "{ \"type\": \"suite\", \"event\": \"";
  line += verdict ? "ok" : "failed";
  line += '"';
  add_count(line, "passed", tally.passed);
  add_count(line, "failed", tally.failed);
  add_count(line, "ignored", tally.ignored);
  add_count(line, "measured", tally.measured);
  add_count(line, "filtered_out", tally.filtered_out);
  if (tally.suite_duration) {
    add_raw(line, "exec_time", format_decimal(seconds_of(*tally.suite_duration)));
  }
  line += " }";
  Status written = emit(std::move(line));
  // The verdict is returned only once the closing line is written; otherwise the caller gets the
  // write error, even for a run without failures.
  if (!written) return std::move(written).error();
  return verdict;
}

std::unique_ptr<ReportWriter> make_json_writer(const ReportSettings& settings, OutputSink sink) {
  return std::make_unique<JsonReportWriter>(settings, std::move(sink));
}

}  // namespace harness
