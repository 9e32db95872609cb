#include "harness/cli/command_line.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "harness/check_contract.h"
#include "harness/cli/option_table.h"
#include "platform/env.h"
#include "platform/process_info.h"
#include "platform/stdio.h"
#include "util/number.h"
#include "util/utf8.h"

namespace harness {

namespace {

constexpr std::string_view kDevChannelTail =
    " is only accepted on a development-channel build with -Z unstable-options";

// What the matching step collected: every value of every option, in the
// order given (a flag records an empty value per occurrence), and the free
// arguments.
struct Matched {
  std::array<std::vector<std::string>, option_count> values;
  std::vector<std::string> free;

  bool given(OptionId id) const { return !values[static_cast<std::size_t>(id)].empty(); }
  const std::string& value(OptionId id) const {
    return values[static_cast<std::size_t>(id)].back();
  }
  void record(const OptionSpec& spec, std::string value) {
    values[static_cast<std::size_t>(spec.id)].push_back(std::move(value));
  }
};

std::string quoted(std::string_view text) {
  std::string out = "'";
  out += text;
  out += '\'';
  return out;
}

std::string unrecognized(std::string_view name) {
  return "Unrecognized option: " + quoted(name);
}

std::string missing_argument(std::string_view name) {
  return "Argument to option " + quoted(name) + " missing";
}

// Takes the value of `spec`: the attached text if any, else the next
// argument whatever it looks like. False when there is neither.
bool take_value(const std::vector<std::string>& arguments, std::size_t& index,
                const OptionSpec& spec, std::optional<std::string_view> attached,
                Matched& matched) {
  if (attached) {
    matched.record(spec, std::string(*attached));
    return true;
  }
  if (index + 1 >= arguments.size()) return false;
  ++index;
  matched.record(spec, arguments[index]);
  return true;
}

// Matches every argument after the program path, left to right; the first
// fault met is the error.
std::optional<std::string> match(const std::vector<std::string>& arguments, Matched& matched) {
  bool options_ended = false;
  for (std::size_t i = 1; i < arguments.size(); ++i) {
    const std::string_view arg = arguments[i];
    if (options_ended || arg.size() < 2 || arg.front() != '-') {
      matched.free.emplace_back(arg);
      continue;
    }
    if (arg == "--") {
      options_ended = true;
      continue;
    }
    if (arg.starts_with("--")) {
      const std::string_view body = arg.substr(2);
      const auto eq = body.find('=');
      const std::string_view name = body.substr(0, eq);
      std::optional<std::string_view> attached;
      if (eq != std::string_view::npos) attached = body.substr(eq + 1);
      // A one-letter name is that letter's short option ("--h" is "-h").
      const OptionSpec* spec =
          name.size() == 1 ? find_short_option(name.front()) : find_long_option(name);
      if (spec == nullptr) return unrecognized(name);
      if (spec->takes_value()) {
        if (!take_value(arguments, i, *spec, attached, matched)) return missing_argument(name);
      } else {
        if (attached) return "Option " + quoted(name) + " does not take an argument";
        matched.record(*spec, {});
      }
      continue;
    }
    // A group of short options; a letter that takes a value ends it.
    std::string_view rest = arg.substr(1);
    while (!rest.empty()) {
      const std::string_view letter = rest.substr(0, util::first_code_point(rest).length);
      rest.remove_prefix(letter.size());
      const OptionSpec* spec = letter.size() == 1 ? find_short_option(letter.front()) : nullptr;
      if (spec == nullptr) return unrecognized(letter);
      if (!spec->takes_value()) {
        matched.record(*spec, {});
        continue;
      }
      std::optional<std::string_view> attached;
      if (!rest.empty()) attached = rest;
      if (!take_value(arguments, i, *spec, attached, matched)) return missing_argument(letter);
      break;
    }
  }
  for (const auto& spec : option_table()) {
    if (!spec.repeatable && matched.values[static_cast<std::size_t>(spec.id)].size() > 1) {
      return "Option " + quoted(spec.display_name()) + " given more than once";
    }
  }
  return std::nullopt;
}

std::string dev_only(std::string_view what, std::string_view kind) {
  std::string out = "the \"";
  out += what;
  out += "\" ";
  out += kind;
  out += kDevChannelTail;
  return out;
}

// A set flag variable: present as text and not exactly "0".
bool env_flag(std::string_view name) {
  const auto value = platform::env_text(name);
  return value.has_value() && *value != "0";
}

// A limit is capped at about a century: that is as good as none, and it
// leaves room to add it to any clock reading without overflow. Capping keeps
// warn <= critical.
constexpr std::chrono::milliseconds kLongestLimit = std::chrono::hours(24 * 365 * 100);

std::chrono::nanoseconds from_millis(std::uint64_t millis) {
  if (millis > static_cast<std::uint64_t>(kLongestLimit.count())) return kLongestLimit;
  return std::chrono::milliseconds(static_cast<std::chrono::milliseconds::rep>(millis));
}

// Replaces `thresholds` by the variable's "WARN,CRITICAL" milliseconds when
// it is set; a malformed value ends the process.
void read_thresholds(std::string_view variable, Thresholds& thresholds) {
  const auto value = platform::env_text(variable);
  if (!value) return;
  const std::string_view text = *value;
  const auto comma = text.find(',');
  if (comma == std::string_view::npos) {
    fatal("Duration variable " + std::string(variable) +
          " expected to have 2 numbers separated by comma, but got " + *value);
  }
  const std::array<std::string_view, 2> parts{text.substr(0, comma), text.substr(comma + 1)};
  std::array<std::uint64_t, 2> millis{};
  for (std::size_t k = 0; k < parts.size(); ++k) {
    const auto number = util::parse_number(parts[k]);
    if (!number.ok) {
      fatal("Duration value in variable " + std::string(variable) +
            " is expected to be a number, but got " + std::string(parts[k]));
    }
    millis[k] = number.value;
  }
  if (millis[0] > millis[1]) {
    fatal("Test execution warn time should be less or equal to the critical time");
  }
  thresholds = Thresholds{from_millis(millis[0]), from_millis(millis[1])};
}

void show_help(std::string_view program_name) {
  const auto written = platform::write_stdout(help_text(program_name));
  if (!written.ok()) {
    // The stderr write may fail as well; the exit status still tells.
    (void)platform::write_stderr(
        "error: failed to write the help to standard output: " + written.error().describe() + "\n");
    platform::exit_now(101);
  }
}

// Checks the matched options in a fixed order; the first fault is the error.
std::optional<std::string> validate(const Matched& m, HarnessOptions& o) {
  using enum OptionId;
  bool dev = false;
  if (m.given(unstable)) {
    if (!platform::env_present("CHECK_BOOTSTRAP")) {
      return "the option `Z` is only accepted on a development-channel build";
    }
    if (m.value(unstable) != "unstable-options") return "Unrecognized option to `Z`";
    dev = true;
  }

  for (const OptionId flag :
       {force_run_in_process, exclude_should_panic, fail_fast, report_time, ensure_time}) {
    if (m.given(flag) && !dev) return dev_only(option_spec(flag).long_name, "flag");
  }
  o.exclude_should_panic = m.given(exclude_should_panic);
  o.fail_fast = m.given(fail_fast);

  if (m.given(report_time) || m.given(ensure_time)) {
    TimeLimits limits;
    limits.enforce = m.given(ensure_time);
    read_thresholds("CHECK_TIME_UNIT", limits.unit);
    read_thresholds("CHECK_TIME_INTEGRATION", limits.integration);
    read_thresholds("CHECK_TIME_DOC", limits.doc);
    o.time_limits = limits;
  }

  if (m.given(shuffle) && !dev) return dev_only("shuffle", "flag");
  o.shuffle = m.given(shuffle) || (dev && env_flag("CHECK_SHUFFLE"));

  if (m.given(shuffle_seed)) {
    if (!dev) return dev_only("shuffle-seed", "option");
    const auto seed = util::parse_number(m.value(shuffle_seed));
    if (!seed.ok) {
      return "argument for --shuffle-seed must be a number (error: " +
             std::string(util::number_error_text(seed.error)) + ")";
    }
    o.shuffle_seed = seed.value;
  } else if (dev) {
    if (const auto text = platform::env_text("CHECK_SHUFFLE_SEED")) {
      const auto seed = util::parse_number(*text);
      if (!seed.ok) fatal("CHECK_SHUFFLE_SEED is `" + *text + "`, should be a number.");
      o.shuffle_seed = seed.value;
    }
  }

  if (m.given(include_ignored) && m.given(ignored)) {
    return "the options --include-ignored and --ignored are mutually exclusive";
  }
  if (m.given(include_ignored)) o.ignored_mode = IgnoredMode::include;
  if (m.given(ignored)) o.ignored_mode = IgnoredMode::only;

  if (m.given(test_threads)) {
    auto threads = util::parse_number(m.value(test_threads));
    if constexpr (sizeof(std::size_t) < sizeof(std::uint64_t)) {
      if (threads.ok && threads.value > std::numeric_limits<std::size_t>::max()) {
        threads = {0, false, util::NumberError::too_large};
      }
    }
    if (!threads.ok) {
      return "argument for --test-threads must be a number > 0 (error: " +
             std::string(util::number_error_text(threads.error)) + ")";
    }
    if (threads.value == 0) return "argument for --test-threads must not be 0";
    o.test_threads = static_cast<std::size_t>(threads.value);
  }

  if (m.given(color)) {
    const std::string& value = m.value(color);
    if (value == "auto") {
      o.color = ColorChoice::auto_;
    } else if (value == "always") {
      o.color = ColorChoice::always;
    } else if (value == "never") {
      o.color = ColorChoice::never;
    } else {
      return "argument for --color must be auto, always, or never (was " + value + ")";
    }
  }

  if (m.given(format)) {
    const std::string& value = m.value(format);
    if (value == "pretty") {
      o.format = ReportFormat::pretty;
    } else if (value == "terse") {
      o.format = ReportFormat::terse;
    } else if (value == "json" || value == "junit") {
      if (!dev) return dev_only(value, "format");
      o.format = value == "json" ? ReportFormat::json : ReportFormat::junit;
    } else {
      return "argument for --format must be pretty, terse, json or junit (was " + value + ")";
    }
  } else if (m.given(quiet)) {
    o.format = ReportFormat::terse;
  }

  o.list = m.given(list);
  o.filters = m.free;
  o.exact = m.given(exact);
  o.run_benchmarks = m.given(bench);
  o.run_checks = !m.given(bench) || m.given(test);
  if (m.given(logfile)) o.logfile = m.value(logfile);
  o.no_capture = m.given(no_capture) || m.given(nocapture_alias) || env_flag("CHECK_NOCAPTURE");
  o.skip = m.values[static_cast<std::size_t>(skip)];
  o.show_output = m.given(show_output);
  return std::nullopt;
}

}  // namespace

ParseOutcome parse_harness_options(const std::vector<std::string>& arguments) {
  // Arguments reach the harness as text; one that is not (bytes on POSIX,
  // unpaired surrogates on Windows) can match nothing and name no check.
  for (std::size_t i = 1; i < arguments.size(); ++i) {
    if (!util::is_valid_utf8(arguments[i])) {
      return ParseOutcome::error("Argument " + std::to_string(i) + " is not valid Unicode text: " +
                                 quoted(util::decode_lossy(arguments[i])));
    }
  }

  Matched matched;
  if (auto fault = match(arguments, matched)) return ParseOutcome::error(std::move(*fault));

  if (matched.given(OptionId::help)) {
    show_help(arguments.empty() ? std::string("...") : util::decode_lossy(arguments.front()));
    return ParseOutcome::help_shown();
  }

  HarnessOptions options;
  if (auto fault = validate(matched, options)) return ParseOutcome::error(std::move(*fault));
  return ParseOutcome::with_options(std::move(options));
}

}  // namespace harness
