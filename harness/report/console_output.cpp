/*
 * Builds the text pieces that the console formats have in common and writes them to the terminal.
 * The builders, such as run_header and check_label, only return strings; the events of
 * ConsoleWriter and the section and summary writers pass text to a ConsoleOutput, which flushes at
 * the end of each successful emit. An error comes back as a Status and ends the piece being
 * written, so a section or summary can stop part way. Whether colour is on is decided before the
 * ConsoleOutput is made and stays fixed for its lifetime.
 */
#include "harness/report/console_output.h"

#include <algorithm>
#include <utility>

#include "harness/output_capture.h"
#include "harness/report/report_numbers.h"
#include "harness/status_try.h"
#include "platform/env.h"

namespace harness {

using platform::Result;
using platform::Status;

namespace {

// The first match wins: an ignored check shows no mode even if it is also expected to fail, and an
// expected failure hides both compile modes. An empty view means the label carries no mode.
std::string_view mode_of(const CheckDesc& desc) {
  if (desc.ignore) return {};
  if (desc.expected_failure != FailureExpectation::Mode::none) return "should panic";
  if (desc.expect_build_failure) return "compile fail";
  if (desc.build_only) return "compile";
  return {};
}

Status no_terminal() {
  return platform::make_error(platform::ErrorKind::unsupported,
                              "no console terminal to write the report to");
}

}  // namespace

bool colour_enabled(ColorChoice choice, bool no_capture, bool stdout_is_terminal,
                    bool no_colour_asked) noexcept {
  switch (choice) {
    case ColorChoice::always:
      return true;
    case ColorChoice::never:
      return false;
    case ColorChoice::auto_:
      break;
  }
  // Reached only for auto_. All three conditions must hold, so a terminal still gets plain text
  // when no_capture is set.
  return !no_capture && stdout_is_terminal && !no_colour_asked;
}

bool no_colour_asked() {
  const std::optional<std::string> value = platform::env_raw("NO_COLOR");
  return value.has_value() && !value->empty();
}

// ---- ConsoleOutput ----

ConsoleOutput::ConsoleOutput(std::unique_ptr<ConsoleTerminal> out, bool colour_on)
    : out_(std::move(out)), colour_on_(colour_on) {}

Status ConsoleOutput::emit_plain(std::string_view text) {
  if (!out_) return no_terminal();
  INTAKE_TRY(out_->write(text));
  return out_->flush();
}

Status ConsoleOutput::emit_coloured(std::string_view text, unsigned colour) {
  if (!out_) return no_terminal();
  if (!colour_on_) return emit_plain(text);
  // Only an error ends the call here. The bool inside is not looked at, so the text is written
  // whether or not the colour took effect.
  Result<bool> set = out_->set_foreground(colour);
  if (!set.ok()) return std::move(set).error();
  Status written = out_->write(text);
  if (!written.ok()) {
    // Put the console's colour back even though the report is lost, so
    // that the user's shell is not left red; the write error is what counts.
    (void)out_->reset_colour();
    return written;
  }
  // The colour is reset before the flush, so that the flush covers the reset as well as the text.
  Result<bool> reset = out_->reset_colour();
  if (!reset.ok()) return std::move(reset).error();
  return out_->flush();
}

// ---- the shared pieces ----

std::string run_header(std::size_t count, std::optional<std::uint64_t> seed) {
  std::string text = "\nrunning ";
  text += std::to_string(count);
  // Only a count of exactly 1 takes the singular; an empty run reads "running 0 tests".
  text += count == 1 ? " test" : " tests";
  if (seed) {
    text += " (shuffle seed: ";
    text += std::to_string(*seed);
    text += ')';
  }
  text += '\n';
  return text;
}

std::string check_label(const CheckDesc& desc, std::size_t name_width) {
  std::string text = "test ";
  text += desc.name;
  // The size test also keeps the unsigned subtraction from wrapping when a name is longer than the
  // column. A four-byte name with a width of 10 gets six spaces; widths are counted in bytes.
  if (desc.benchmark && desc.name.size() < name_width) {
    text.append(name_width - desc.name.size(), ' ');
  }
  const std::string_view mode = mode_of(desc);
  if (!mode.empty()) {
    text += " - ";
    text += mode;
  }
  text += " ... ";
  return text;
}

std::string long_running_notice(const CheckDesc& desc) {
  return "test " + desc.name + " has been running for over 60 seconds\n";
}

std::string list_line(const CheckDesc& desc, std::string_view type_word) {
  std::string text = desc.name;
  text += ": ";
  text += type_word;
  text += '\n';
  return text;
}

Status write_section(ConsoleOutput& out, std::string_view header,
                     const std::vector<CheckWithOutput>& checks) {
  const std::string header_line = "\n" + std::string(header) + ":\n";
  INTAKE_TRY(out.emit_plain(header_line));

  // Small outputs are gathered into few writes; a large one is written
  // where it lies, as it may hold a tool's whole output.
  constexpr std::size_t gathered_at_most = std::size_t{64} << 10;
  std::string pending;
  bool any = false;
  for (const CheckWithOutput& c : checks) {
    if (c.output.empty()) continue;
    // The blank line above the outputs is added once, before the first check that has any.
    if (!any) pending = "\n";
    any = true;
    pending += "---- ";
    pending += c.desc.name;
    pending += " stdout ----\n";
    CapturedText text(c.output);
    if (c.output.size() > gathered_at_most) {
      // What was gathered so far, this check's title line included, must go out first, or the
      // large output would overtake it.
      INTAKE_TRY(out.emit_plain(pending));
      pending.clear();
      for (std::string_view piece = text.next(); !piece.empty(); piece = text.next()) {
        INTAKE_TRY(out.emit_plain(piece));
      }
    } else {
      for (std::string_view piece = text.next(); !piece.empty(); piece = text.next()) {
        pending += piece;
      }
    }
    pending += '\n';
  }
  if (!pending.empty()) INTAKE_TRY(out.emit_plain(pending));

  // The header is written a second time, now above the names, which include the checks without
  // output.
  INTAKE_TRY(out.emit_plain(header_line));
  // The views point into `checks`, which outlives them, so no name is copied for the sort.
  std::vector<std::string_view> names;
  names.reserve(checks.size());
  for (const CheckWithOutput& c : checks) names.push_back(c.desc.name);
  // string_view compares through char_traits<char>, i.e. as unsigned bytes.
  std::stable_sort(names.begin(), names.end());
  for (std::string_view name : names) {
    INTAKE_TRY(out.emit_plain("    " + std::string(name) + "\n"));
  }
  return {};
}

Status write_summary(ConsoleOutput& out, const RunTally& tally) {
  INTAKE_TRY(out.emit_plain("\ntest result: "));
  // Only the verdict word is coloured, so it is emitted apart from the text around it. It depends
  // on `failed` alone: a run with 0 passed and 3 ignored still says ok.
  if (tally.failed == 0) {
    INTAKE_TRY(out.emit_coloured("ok", colour::green));
  } else {
    INTAKE_TRY(out.emit_coloured("FAILED", colour::red));
  }
  std::string counts = ". " + std::to_string(tally.passed) + " passed; " +
                       std::to_string(tally.failed) + " failed; " + std::to_string(tally.ignored) +
                       " ignored; " + std::to_string(tally.measured) + " measured; " +
                       std::to_string(tally.filtered_out) + " filtered out";
  INTAKE_TRY(out.emit_plain(counts));
  if (tally.suite_duration) {
    INTAKE_TRY(out.emit_plain("; finished in " +
                              fixed_decimals(seconds_of(*tally.suite_duration), 2) + "s"));
  }
  return out.emit_plain("\n\n");
}

// out_ is declared before settings_ and so initialised first: colour_on is read before the
// settings are moved from.
ConsoleWriter::ConsoleWriter(std::unique_ptr<ConsoleTerminal> out, ReportSettings settings,
                             LabelAtStart labelled)
    : out_(std::move(out), settings.colour_on),
      settings_(std::move(settings)),
      labelled_(labelled) {}

Status ConsoleWriter::list_entry(const CheckDesc& desc, std::string_view type_word) {
  return out_.emit_plain(list_line(desc, type_word));
}

Status ConsoleWriter::begin_run(std::size_t count, std::optional<std::uint64_t> shuffle_seed) {
  // Recorded before the write, so the count is kept even if the header cannot be written.
  planned_count_ = count;
  return out_.emit_plain(run_header(count, shuffle_seed));
}

Status ConsoleWriter::check_starting(const CheckDesc& desc) {
  if (settings_.parallel_run) return {};
  // An ordinary check without a label here is a success, not an error.
  if (labelled_ == LabelAtStart::benchmarks && !desc.benchmark) return {};
  return out_.emit_plain(check_label(desc, settings_.name_width));
}

Status ConsoleWriter::check_running_long(const CheckDesc& desc) {
  return out_.emit_plain(long_running_notice(desc));
}

}  // namespace harness
