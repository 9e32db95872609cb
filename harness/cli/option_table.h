#pragma once
// The harness's option table and the help text built from it. The order of
// the table is the order of the help and decides which option a
// repetition error names.

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace harness {

enum class OptionId : std::size_t {
  include_ignored,
  ignored,
  force_run_in_process,
  exclude_should_panic,
  test,
  bench,
  list,
  fail_fast,
  help,
  logfile,
  no_capture,
  test_threads,
  skip,
  quiet,
  exact,
  color,
  format,
  show_output,
  unstable,  // -Z
  report_time,
  ensure_time,
  shuffle,
  shuffle_seed,
  nocapture_alias,
  count_,
};

inline constexpr std::size_t option_count = static_cast<std::size_t>(OptionId::count_);

// A row names only what it has: the table is written with designated
// initializers, and every member not named takes the default here.
struct OptionSpec {
  OptionId id = OptionId::count_;
  char short_name = '\0';          // '\0' when the option has none
  std::string_view long_name{};    // empty when the option has none
  std::string_view hint{};         // the value's hint; empty when it takes no value
  bool repeatable = false;         // may be given more than once
  bool hidden = false;             // accepted, never listed in the help
  std::string_view description{};  // source lines separated by '\n'

  bool takes_value() const noexcept { return !hint.empty(); }
  // How errors about the option as a whole name it.
  std::string_view display_name() const noexcept {
    return long_name.empty() ? std::string_view(&short_name, 1) : long_name;
  }
};

const std::array<OptionSpec, option_count>& option_table() noexcept;

const OptionSpec& option_spec(OptionId id) noexcept;

// The option with this long name or this letter, or nullptr.
const OptionSpec* find_long_option(std::string_view name) noexcept;
const OptionSpec* find_short_option(char letter) noexcept;

// The help text, as `-h` prints it, for the given program name.
std::string help_text(std::string_view program_name);

}  // namespace harness
