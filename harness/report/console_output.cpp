#include "harness/report/console_output.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <system_error>
#include <utility>
#include <vector>

#include "harness/output_capture.h"

namespace harness {

using platform::Result;
using platform::Status;

// Every step of an operation returns a status; the first failure ends the
// operation and goes back to the run loop unchanged (as a Status or as the
// error of a Result).
#define INTAKE_TRY(expr)                                          \
  do {                                                            \
    Status try_status_ = (expr);                                  \
    if (!try_status_.ok()) return std::move(try_status_).error(); \
  } while (false)

namespace {

std::string fixed(double value, int decimals) {
  char buf[400];  // the longest double in fixed notation fits
  const auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, decimals);
  if (r.ec != std::errc()) return "?";
  return std::string(buf, r.ptr);
}

std::string zero_filled(std::string text, std::size_t width) {
  if (text.size() < width) text.insert(0, width - text.size(), '0');
  return text;
}

double seconds_of(Duration d) {
  const auto whole = std::chrono::duration_cast<std::chrono::seconds>(d);
  const auto nanos = d - whole;
  return static_cast<double>(whole.count()) + static_cast<double>(nanos.count()) / 1e9;
}

std::string plural(std::size_t n, std::string_view word) {
  std::string text = std::to_string(n);
  text += ' ';
  text += word;
  if (n != 1) text += 's';
  return text;
}

std::string run_header(std::size_t count, std::optional<std::uint64_t> seed) {
  std::string text = "\nrunning ";
  text += std::to_string(count);
  text += count == 1 ? " test" : " tests";
  if (seed) {
    text += " (shuffle seed: ";
    text += std::to_string(*seed);
    text += ')';
  }
  text += '\n';
  return text;
}

std::string_view mode_of(const CheckDesc& desc) {
  if (desc.ignore) return {};
  if (desc.expected_failure != FailureExpectation::Mode::none) return "should panic";
  if (desc.expect_build_failure) return "compile fail";
  if (desc.build_only) return "compile";
  return {};
}

// "test <name> ... " or "test <name> - <mode> ... "; in a run a benchmark's
// name is filled out so that its figures line up.
std::string check_label(const CheckDesc& desc, std::size_t name_width) {
  std::string text = "test ";
  text += desc.name;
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
    if (!any) pending = "\n";
    any = true;
    pending += "---- ";
    pending += c.desc.name;
    pending += " stdout ----\n";
    const CapturedText text(c.output);
    if (text.view().size() > gathered_at_most) {
      INTAKE_TRY(out.emit_plain(pending));
      INTAKE_TRY(out.emit_plain(text.view()));
      pending.clear();
    } else {
      pending += text.view();
    }
    pending += '\n';
  }
  if (!pending.empty()) INTAKE_TRY(out.emit_plain(pending));

  INTAKE_TRY(out.emit_plain(header_line));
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
    INTAKE_TRY(
        out.emit_plain("; finished in " + fixed(seconds_of(*tally.suite_duration), 2) + "s"));
  }
  return out.emit_plain("\n\n");
}

}  // namespace

bool colour_enabled(ColorChoice choice, bool no_capture, bool stdout_is_terminal) noexcept {
  switch (choice) {
    case ColorChoice::always:
      return true;
    case ColorChoice::never:
      return false;
    case ColorChoice::auto_:
      break;
  }
  return !no_capture && stdout_is_terminal;
}

std::string group_thousands(double ns) {
  std::string text;
  bool written = false;
  double n = ns;
  // 10^9, 10^6, 10^3, 10^0, exactly.
  constexpr double powers[] = {1e9, 1e6, 1e3, 1};
  for (double b : powers) {
    const bool last = b == 1;
    if (last || written || n / b >= 1) {
      if (last) {
        text += written ? zero_filled(fixed(n / b, 2), 6) : fixed(n, 2);
      } else {
        const std::string whole = fixed(std::floor(n / b), 0);
        text += written ? zero_filled(whole, 3) : whole;
        text += ',';
      }
      written = true;
    }
    n = std::fmod(n, b);
  }
  return text;
}

std::string format_bench_line(const BenchSummary& bench) {
  std::string median = group_thousands(bench.median);
  std::string line;
  if (median.size() < 14) line.append(14 - median.size(), ' ');
  line += median;
  line += " ns/iter (+/- ";
  line += group_thousands(bench.deviation());
  line += ')';
  if (bench.mb_per_second != 0) {
    line += " = ";
    line += std::to_string(bench.mb_per_second);
    line += " MB/s";
  }
  return line;
}

// ---- ConsoleOutput ----

ConsoleOutput::ConsoleOutput(std::unique_ptr<ConsoleTerminal> out, bool colour_on)
    : out_(std::move(out)), colour_on_(colour_on) {}

namespace {

Status no_terminal() {
  return platform::make_error(platform::ErrorKind::unsupported,
                              "no console terminal to write the report to");
}

}  // namespace

Status ConsoleOutput::emit_plain(std::string_view text) {
  if (!out_) return no_terminal();
  INTAKE_TRY(out_->write(text));
  return out_->flush();
}

Status ConsoleOutput::emit_coloured(std::string_view text, unsigned colour) {
  if (!out_) return no_terminal();
  if (!colour_on_) return emit_plain(text);
  Result<bool> set = out_->set_foreground(colour);
  if (!set.ok()) return std::move(set).error();
  Status written = out_->write(text);
  if (!written.ok()) {
    // Put the console's colour back even though the report is lost, so
    // that the user's shell is not left red; the write error is what counts.
    (void)out_->reset_colour();
    return written;
  }
  Result<bool> reset = out_->reset_colour();
  if (!reset.ok()) return std::move(reset).error();
  return out_->flush();
}

// ---- PrettyWriter ----

PrettyWriter::PrettyWriter(std::unique_ptr<ConsoleTerminal> out, bool colour_on, bool parallel_run,
                           std::size_t name_width, std::optional<TimeLimits> time_limits)
    : out_(std::move(out), colour_on),
      parallel_run_(parallel_run),
      name_width_(name_width),
      time_limits_(time_limits) {}

Status PrettyWriter::begin_listing() {
  return {};
}

Status PrettyWriter::list_entry(const CheckDesc& desc, std::string_view type_word) {
  return out_.emit_plain(list_line(desc, type_word));
}

Status PrettyWriter::end_listing(const ListingTally& tally) {
  if (tally.checks != 0 || tally.benchmarks != 0) INTAKE_TRY(out_.emit_plain("\n"));
  return out_.emit_plain(plural(tally.checks, "test") + ", " +
                         plural(tally.benchmarks, "benchmark") + "\n");
}

Status PrettyWriter::begin_run(std::size_t count, std::optional<std::uint64_t> shuffle_seed) {
  return out_.emit_plain(run_header(count, shuffle_seed));
}

Status PrettyWriter::check_starting(const CheckDesc& desc) {
  if (parallel_run_) return {};
  return out_.emit_plain(check_label(desc, name_width_));
}

Status PrettyWriter::check_running_long(const CheckDesc& desc) {
  return out_.emit_plain(long_running_notice(desc));
}

Status PrettyWriter::check_finished(const CheckDesc& desc, const CheckOutcome& outcome,
                                    std::optional<Duration> duration, std::string_view /*output*/,
                                    const RunTally& /*tally*/) {
  if (parallel_run_) INTAKE_TRY(out_.emit_plain(check_label(desc, name_width_)));
  switch (outcome.kind) {
    case CheckOutcome::Kind::passed:
      INTAKE_TRY(out_.emit_coloured("ok", colour::green));
      break;
    case CheckOutcome::Kind::failed:
    case CheckOutcome::Kind::failed_with_message:
      INTAKE_TRY(out_.emit_coloured("FAILED", colour::red));
      break;
    case CheckOutcome::Kind::ignored:
      INTAKE_TRY(out_.emit_coloured(
          desc.ignore_message ? "ignored, " + *desc.ignore_message : std::string("ignored"),
          colour::yellow));
      break;
    case CheckOutcome::Kind::measured:
      INTAKE_TRY(out_.emit_coloured("bench", colour::cyan));
      INTAKE_TRY(out_.emit_plain(": " + format_bench_line(outcome.bench)));
      break;
    case CheckOutcome::Kind::time_limit_exceeded:
      INTAKE_TRY(out_.emit_coloured("FAILED (time limit exceeded)", colour::red));
      break;
  }
  if (time_limits_ && duration) INTAKE_TRY(write_time_suffix(desc, *duration));
  return out_.emit_plain("\n");
}

Status PrettyWriter::write_time_suffix(const CheckDesc& desc, Duration duration) {
  const std::string suffix = " <" + fixed(seconds_of(duration), 3) + "s>";
  if (out_.colour_on()) {
    const Thresholds limits = thresholds_for(*time_limits_, desc.kind);
    if (duration >= limits.critical) return out_.emit_coloured(suffix, colour::red);
    if (duration >= limits.warn) return out_.emit_coloured(suffix, colour::yellow);
  }
  return out_.emit_plain(suffix);
}

Result<bool> PrettyWriter::end_run(const RunTally& tally) {
  if (tally.show_output) INTAKE_TRY(write_section(out_, "successes", tally.passes));
  if (tally.failed != 0) {
    if (!tally.failures.empty()) INTAKE_TRY(write_section(out_, "failures", tally.failures));
    if (!tally.time_failures.empty()) {
      INTAKE_TRY(write_section(out_, "failures (time limit exceeded)", tally.time_failures));
    }
  }
  INTAKE_TRY(write_summary(out_, tally));
  return tally.failed == 0;
}

// ---- TerseWriter ----

TerseWriter::TerseWriter(std::unique_ptr<ConsoleTerminal> out, bool colour_on, bool parallel_run,
                         std::size_t name_width)
    : out_(std::move(out), colour_on), parallel_run_(parallel_run), name_width_(name_width) {}

Status TerseWriter::begin_listing() {
  return {};
}

Status TerseWriter::list_entry(const CheckDesc& desc, std::string_view type_word) {
  return out_.emit_plain(list_line(desc, type_word));
}

// The quiet listing is the entry lines alone.
Status TerseWriter::end_listing(const ListingTally& /*tally*/) {
  return {};
}

Status TerseWriter::begin_run(std::size_t count, std::optional<std::uint64_t> shuffle_seed) {
  planned_count_ = count;
  return out_.emit_plain(run_header(count, shuffle_seed));
}

Status TerseWriter::check_starting(const CheckDesc& desc) {
  if (!desc.benchmark || parallel_run_) return {};
  return out_.emit_plain(check_label(desc, name_width_));
}

Status TerseWriter::check_running_long(const CheckDesc& desc) {
  return out_.emit_plain(long_running_notice(desc));
}

Status TerseWriter::check_finished(const CheckDesc& desc, const CheckOutcome& outcome,
                                   std::optional<Duration> /*duration*/,
                                   std::string_view /*output*/, const RunTally& /*tally*/) {
  switch (outcome.kind) {
    case CheckOutcome::Kind::passed:
      return write_short_result(".", colour::green);
    case CheckOutcome::Kind::ignored:
      return write_short_result("i", colour::yellow);
    case CheckOutcome::Kind::failed:
    case CheckOutcome::Kind::failed_with_message:
    case CheckOutcome::Kind::time_limit_exceeded:
      if (column_ != 0) INTAKE_TRY(write_progress());
      ++finished_count_;
      INTAKE_TRY(out_.emit_plain(desc.name + " --- "));
      INTAKE_TRY(out_.emit_coloured("FAILED", colour::red));
      return out_.emit_plain("\n");
    case CheckOutcome::Kind::measured:
      if (parallel_run_) INTAKE_TRY(out_.emit_plain(check_label(desc, name_width_)));
      INTAKE_TRY(out_.emit_coloured("bench", colour::cyan));
      return out_.emit_plain(": " + format_bench_line(outcome.bench) + "\n");
  }
  return {};
}

Status TerseWriter::write_short_result(std::string_view text, unsigned colour) {
  INTAKE_TRY(out_.emit_coloured(text, colour));
  ++finished_count_;
  ++column_;
  if (column_ % 88 == 87) return write_progress();
  return {};
}

Status TerseWriter::write_progress() {
  // The column restarts even if the write fails: the run ends either way.
  column_ = 0;
  return out_.emit_plain(" " + std::to_string(finished_count_) + "/" +
                         std::to_string(planned_count_) + "\n");
}

Result<bool> TerseWriter::end_run(const RunTally& tally) {
  if (tally.show_output) INTAKE_TRY(write_section(out_, "successes", tally.passes));
  // Time-limit failures are counted in the summary but not listed here.
  if (tally.failed != 0) INTAKE_TRY(write_section(out_, "failures", tally.failures));
  INTAKE_TRY(write_summary(out_, tally));
  if (planned_count_ == 1 && tally.ignores.size() == 1 && tally.ignores[0].desc.ignore_message) {
    const CheckDesc& only = tally.ignores[0].desc;
    INTAKE_TRY(out_.emit_plain("test: " + only.name + ", ignore_message: " + *only.ignore_message +
                               "\n\n"));
  }
  return tally.failed == 0;
}

#undef INTAKE_TRY

std::unique_ptr<ReportWriter> make_console_writer(ReportFormat format,
                                                  std::unique_ptr<ConsoleTerminal> out,
                                                  bool colour_on, bool parallel_run,
                                                  std::size_t name_width,
                                                  std::optional<TimeLimits> time_limits) {
  switch (format) {
    case ReportFormat::pretty:
    case ReportFormat::junit:
      return std::make_unique<PrettyWriter>(std::move(out), colour_on, parallel_run, name_width,
                                            time_limits);
    case ReportFormat::terse:
      return std::make_unique<TerseWriter>(std::move(out), colour_on, parallel_run, name_width);
    case ReportFormat::json:
      break;
  }
  return nullptr;
}

}  // namespace harness
