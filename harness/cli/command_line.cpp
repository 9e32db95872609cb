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

#include "harness/cli/option_table.h"
#include "platform/env.h"
#include "util/number.h"
#include "util/result.h"
#include "util/utf8.h"

namespace harness {

namespace {

constexpr std::string_view dev_channel_tail =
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
// fault met is the error, as its message.
util::Result<void, std::string> match(const std::vector<std::string>& arguments, Matched& matched) {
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
  return {};
}

std::string dev_only(std::string_view what, std::string_view kind) {
  std::string out = "the \"";
  out += what;
  out += "\" ";
  out += kind;
  out += dev_channel_tail;
  return out;
}

// A validation step settled, or its first fault.
using Step = util::Result<void, ParseError>;

ParseError command_line_fault(std::string message) {
  return ParseError::command_line(std::move(message));
}

// A set flag variable: present as text and not exactly "0".
bool env_flag(std::string_view name) {
  const auto value = platform::env_text(name);
  return value.has_value() && *value != "0";
}

// A limit is capped at about a century: that is as good as none, and it
// leaves room to add it to any clock reading without overflow. Capping keeps
// warn <= critical.
constexpr std::chrono::milliseconds longest_limit = std::chrono::hours(24 * 365 * 100);

std::chrono::nanoseconds from_millis(std::uint64_t millis) {
  if (millis > static_cast<std::uint64_t>(longest_limit.count())) return longest_limit;
  return std::chrono::milliseconds(static_cast<std::chrono::milliseconds::rep>(millis));
}

// Replaces `thresholds` by the variable's "WARN,CRITICAL" milliseconds when
// it is set; a malformed value is a setting fault.
Step read_thresholds(std::string_view variable, Thresholds& thresholds) {
  const auto value = platform::env_text(variable);
  if (!value) return {};
  const std::string_view text = *value;
  const auto comma = text.find(',');
  if (comma == std::string_view::npos) {
    return ParseError::setting("Duration variable " + std::string(variable) +
                               " expected to have 2 numbers separated by comma, but got " + *value);
  }
  const std::array<std::string_view, 2> parts{text.substr(0, comma), text.substr(comma + 1)};
  std::array<std::uint64_t, 2> millis{};
  for (std::size_t k = 0; k < parts.size(); ++k) {
    const auto number = util::parse_number(parts[k]);
    if (!number.ok) {
      return ParseError::setting("Duration value in variable " + std::string(variable) +
                                 " is expected to be a number, but got " + std::string(parts[k]));
    }
    millis[k] = number.value;
  }
  if (millis[0] > millis[1]) {
    return ParseError::setting(
        "Test execution warn time should be less or equal to the critical time");
  }
  thresholds = Thresholds{from_millis(millis[0]), from_millis(millis[1])};
  return {};
}

// Writes the help; a write that fails is the error.
Step show_help(std::string_view program_name, HelpOutput help_output) {
  const auto written = help_output(help_text(program_name));
  if (written.ok()) return {};
  return command_line_fault("failed to write the help to standard output: " +
                            written.error().describe());
}

// -Z: whether development-only options are on. Only an environment that
// marks a development-channel build accepts it, and only with its one value.
Step settle_development_gate(const Matched& matched, bool& development) {
  development = false;
  if (!matched.given(OptionId::unstable)) return {};
  if (!platform::env_present("CHECK_BOOTSTRAP")) {
    return command_line_fault("the option `Z` is only accepted on a development-channel build");
  }
  if (matched.value(OptionId::unstable) != "unstable-options") {
    return command_line_fault("Unrecognized option to `Z`");
  }
  development = true;
  return {};
}

// Development-only flags and options given while the gate is closed, in
// this order. (The formats behind the gate are refused with --format.)
Step refuse_closed_gate(const Matched& matched, bool development) {
  if (development) return {};
  using enum OptionId;
  for (const OptionId flag :
       {force_run_in_process, exclude_should_panic, fail_fast, report_time, ensure_time, shuffle}) {
    if (matched.given(flag)) {
      return command_line_fault(dev_only(option_spec(flag).long_name, "flag"));
    }
  }
  if (matched.given(shuffle_seed)) return command_line_fault(dev_only("shuffle-seed", "option"));
  return {};
}

// --report-time and --ensure-time: the limits, with each kind's thresholds
// read from its variable, in the order unit, integration, doc.
Step settle_time_limits(const Matched& matched, HarnessOptions& options) {
  const bool enforce = matched.given(OptionId::ensure_time);
  if (!enforce && !matched.given(OptionId::report_time)) return {};
  TimeLimits limits;
  limits.enforce = enforce;
  if (auto step = read_thresholds("CHECK_TIME_UNIT", limits.unit); !step.ok()) return step;
  if (auto step = read_thresholds("CHECK_TIME_INTEGRATION", limits.integration); !step.ok()) {
    return step;
  }
  if (auto step = read_thresholds("CHECK_TIME_DOC", limits.doc); !step.ok()) return step;
  options.time_limits = limits;
  return {};
}

// The order of the run: --shuffle and --shuffle-seed; behind the gate their
// variables stand in for them when they are absent.
Step settle_shuffle(const Matched& matched, bool development, HarnessOptions& options) {
  options.shuffle = matched.given(OptionId::shuffle) || (development && env_flag("CHECK_SHUFFLE"));
  if (matched.given(OptionId::shuffle_seed)) {
    const auto seed = util::parse_number(matched.value(OptionId::shuffle_seed));
    if (!seed.ok) {
      return command_line_fault("argument for --shuffle-seed must be a number (error: " +
                                std::string(util::number_error_text(seed.error)) + ")");
    }
    options.shuffle_seed = seed.value;
    return {};
  }
  if (!development) return {};
  const auto text = platform::env_text("CHECK_SHUFFLE_SEED");
  if (!text) return {};
  const auto seed = util::parse_number(*text);
  if (!seed.ok) {
    return ParseError::setting("CHECK_SHUFFLE_SEED is `" + *text + "`, should be a number.");
  }
  options.shuffle_seed = seed.value;
  return {};
}

Step settle_ignored_mode(const Matched& matched, HarnessOptions& options) {
  const bool include = matched.given(OptionId::include_ignored);
  const bool only = matched.given(OptionId::ignored);
  if (include && only) {
    return command_line_fault("the options --include-ignored and --ignored are mutually exclusive");
  }
  if (include) options.ignored_mode = IgnoredMode::include;
  if (only) options.ignored_mode = IgnoredMode::only;
  return {};
}

// --test-threads: a number of the machine's word size, never 0.
Step settle_test_threads(const Matched& matched, HarnessOptions& options) {
  if (!matched.given(OptionId::test_threads)) return {};
  auto threads = util::parse_number(matched.value(OptionId::test_threads));
  if constexpr (sizeof(std::size_t) < sizeof(std::uint64_t)) {
    if (threads.ok && threads.value > std::numeric_limits<std::size_t>::max()) {
      threads = {.ok = false, .error = util::NumberError::too_large};
    }
  }
  if (!threads.ok) {
    return command_line_fault("argument for --test-threads must be a number > 0 (error: " +
                              std::string(util::number_error_text(threads.error)) + ")");
  }
  if (threads.value == 0) return command_line_fault("argument for --test-threads must not be 0");
  options.test_threads = static_cast<std::size_t>(threads.value);
  return {};
}

Step settle_color(const Matched& matched, HarnessOptions& options) {
  if (!matched.given(OptionId::color)) return {};
  const std::string& value = matched.value(OptionId::color);
  if (value == "auto") {
    options.color = ColorChoice::auto_;
  } else if (value == "always") {
    options.color = ColorChoice::always;
  } else if (value == "never") {
    options.color = ColorChoice::never;
  } else {
    return command_line_fault("argument for --color must be auto, always, or never (was " + value +
                              ")");
  }
  return {};
}

// --format, with the machine-readable formats behind the gate; without it,
// -q chooses the terse one.
Step settle_format(const Matched& matched, bool development, HarnessOptions& options) {
  if (!matched.given(OptionId::format)) {
    if (matched.given(OptionId::quiet)) options.format = ReportFormat::terse;
    return {};
  }
  const std::string& value = matched.value(OptionId::format);
  if (value == "pretty") {
    options.format = ReportFormat::pretty;
  } else if (value == "terse") {
    options.format = ReportFormat::terse;
  } else if (value == "json" || value == "junit") {
    if (!development) return command_line_fault(dev_only(value, "format"));
    options.format = value == "json" ? ReportFormat::json : ReportFormat::junit;
  } else {
    return command_line_fault("argument for --format must be pretty, terse, json or junit (was " +
                              value + ")");
  }
  return {};
}

// The options that cannot fail (the development-only flags among them have
// passed the gate by now), and CHECK_NOCAPTURE.
void take_unchecked_options(const Matched& matched, HarnessOptions& options) {
  using enum OptionId;
  options.exclude_should_panic = matched.given(exclude_should_panic);
  options.fail_fast = matched.given(fail_fast);
  options.list = matched.given(list);
  options.filters = matched.free;
  options.exact = matched.given(exact);
  options.run_benchmarks = matched.given(bench);
  options.run_checks = !matched.given(bench) || matched.given(test);
  if (matched.given(logfile)) options.logfile = matched.value(logfile);
  options.no_capture =
      matched.given(no_capture) || matched.given(nocapture_alias) || env_flag("CHECK_NOCAPTURE");
  options.skip = matched.values[static_cast<std::size_t>(skip)];
  options.show_output = matched.given(show_output);
}

// Settles the matched options step by step; the first fault is the error.
Step validate(const Matched& matched, HarnessOptions& options) {
  bool development = false;
  if (auto step = settle_development_gate(matched, development); !step.ok()) return step;
  if (auto step = refuse_closed_gate(matched, development); !step.ok()) return step;
  if (auto step = settle_time_limits(matched, options); !step.ok()) return step;
  if (auto step = settle_shuffle(matched, development, options); !step.ok()) return step;
  if (auto step = settle_ignored_mode(matched, options); !step.ok()) return step;
  if (auto step = settle_test_threads(matched, options); !step.ok()) return step;
  if (auto step = settle_color(matched, options); !step.ok()) return step;
  if (auto step = settle_format(matched, development, options); !step.ok()) return step;
  take_unchecked_options(matched, options);
  return {};
}

}  // namespace

ParseOutcome parse_harness_options(const std::vector<std::string>& arguments,
                                   HelpOutput help_output) {
  // Arguments reach the harness as text; one that is not (bytes on POSIX,
  // unpaired surrogates on Windows) can match nothing and name no check.
  for (std::size_t i = 1; i < arguments.size(); ++i) {
    if (!util::is_valid_utf8(arguments[i])) {
      return ParseError::command_line(
          "Argument " + std::to_string(i) +
          " is not valid Unicode text: " + quoted(util::decode_lossy(arguments[i])));
    }
  }

  Matched matched;
  if (auto matching = match(arguments, matched); !matching.ok()) {
    return ParseError::command_line(std::move(matching).error());
  }

  if (matched.given(OptionId::help)) {
    const std::string program =
        arguments.empty() ? std::string("...") : util::decode_lossy(arguments.front());
    if (auto shown = show_help(program, help_output); !shown.ok()) {
      return std::move(shown).error();
    }
    return ParsedCommandLine{.help_shown = true, .options = {}};
  }

  HarnessOptions options;
  if (auto validated = validate(matched, options); !validated.ok()) {
    return std::move(validated).error();
  }
  return ParsedCommandLine{.help_shown = false, .options = std::move(options)};
}

}  // namespace harness
