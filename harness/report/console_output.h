#pragma once
// What the two console writers share: the text channel to the terminal, the
// colours and when to use them, the pieces both formats write (the run
// header, check labels, result sections, the summary) and the events both
// show alike.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "harness/options.h"
#include "harness/report/report_settings.h"
#include "harness/report_writer.h"
#include "harness/run_records.h"
#include "harness/terminal/terminal.h"
#include "platform/error.h"

namespace harness {

// The 16-colour numbers the writers use.
namespace colour {
inline constexpr unsigned red = 1;
inline constexpr unsigned green = 2;
inline constexpr unsigned yellow = 3;
inline constexpr unsigned cyan = 6;
}  // namespace colour

// Whether report words are coloured: `always` and `never` decide alone;
// `auto` colours only a terminal, only while check output is captured
// (uncaptured check output would interleave with the escape sequences),
// and not when the user asked every program for no colour (NO_COLOR set
// to text that is not empty: `no_colour_asked`).
bool colour_enabled(ColorChoice choice, bool no_capture, bool stdout_is_terminal,
                    bool no_colour_asked) noexcept;

// Whether NO_COLOR is set and not empty, whatever its value.
bool no_colour_asked();

// The text channel shared by both writers. Every piece is flushed as soon as
// it is written, so a consumer reading line by line sees the report live.
class ConsoleOutput {
 public:
  // `out` is owned; a null terminal makes every emit fail with an error.
  ConsoleOutput(std::unique_ptr<ConsoleTerminal> out, bool colour_on);

  platform::Status emit_plain(std::string_view text);
  // A terminal that cannot show `colour` gets the text uncoloured; that is
  // not an error.
  platform::Status emit_coloured(std::string_view text, unsigned colour);

  bool colour_on() const noexcept { return colour_on_; }

 private:
  std::unique_ptr<ConsoleTerminal> out_;
  bool colour_on_;
};

// "\nrunning <n> test(s)[ (shuffle seed: <seed>)]\n".
std::string run_header(std::size_t count, std::optional<std::uint64_t> seed);

// "test <name> ... " or "test <name> - <mode> ... "; in a run a benchmark's
// name is filled out to `name_width` so that its figures line up.
std::string check_label(const CheckDesc& desc, std::size_t name_width);

// "test <name> has been running for over 60 seconds\n".
std::string long_running_notice(const CheckDesc& desc);

// "<name>: <type word>\n".
std::string list_line(const CheckDesc& desc, std::string_view type_word);

// The "<header>:" section: the captured output of each check that has any,
// in arrival order, then the names sorted by their bytes.
platform::Status write_section(ConsoleOutput& out, std::string_view header,
                               const std::vector<CheckWithOutput>& checks);

// "\ntest result: ok|FAILED. <counts>[; finished in <s>s]\n\n".
platform::Status write_summary(ConsoleOutput& out, const RunTally& tally);

// The base of both console formats: they write the listing's entry lines,
// the run header, the label of a starting check and the long-running notice
// alike, and differ in the rest. Everything passed to the constructor is kept (the terminal owned,
// the settings copied); arguments of the operations are valid only during the call and are not
// kept.
class ConsoleWriter : public ReportWriter {
 public:
  platform::Status list_entry(const CheckDesc& desc, std::string_view type_word) override;
  platform::Status begin_run(std::size_t count, std::optional<std::uint64_t> shuffle_seed) override;
  // With one worker, the "test <name> ... " label of each check that gets
  // one as it starts; with several it waits for the result, so that the
  // lines of different checks never mix.
  platform::Status check_starting(const CheckDesc& desc) override;
  platform::Status check_running_long(const CheckDesc& desc) override;

 protected:
  // Which checks are labelled as they start.
  enum class LabelAtStart { every_check, benchmarks };

  ConsoleWriter(std::unique_ptr<ConsoleTerminal> out, ReportSettings settings,
                LabelAtStart labelled);

  ConsoleOutput out_;
  ReportSettings settings_;
  LabelAtStart labelled_;
  // The count begin_run announced.
  std::size_t planned_count_ = 0;
};

}  // namespace harness
