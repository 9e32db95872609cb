#pragma once
// The harness command line: turns the process arguments and a few
// environment settings into HarnessOptions, a printed help, or an error.
// Parsing never ends the process; the caller acts on the outcome:
//   - error:      write_parse_error(parse_error()), then end the process
//                 with parse_error().exit_status(); nothing else is written.
//                 Command-line faults and an unwritable help are error lines;
//                 a malformed environment setting (the threshold variables,
//                 CHECK_SHUFFLE_SEED) is the main thread's failure text at
//                 the place that detected it.
//   - help_shown: the help is already written (to standard output unless
//                 another help output was given); return at once
//                 (the process ends with status 0).
//   - options:    run or list with options().

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "harness/cli/parse_error.h"
#include "harness/options.h"
#include "platform/error.h"
#include "platform/stdio.h"

namespace harness {

class ParseOutcome {
 public:
  enum class Kind { options, help_shown, error };

  static ParseOutcome with_options(HarnessOptions options) {
    return ParseOutcome(Kind::options, std::move(options), ParseError::command_line({}));
  }
  static ParseOutcome help_shown() {
    return ParseOutcome(Kind::help_shown, {}, ParseError::command_line({}));
  }
  static ParseOutcome error(ParseError error) {
    return ParseOutcome(Kind::error, {}, std::move(error));
  }

  Kind kind() const noexcept { return kind_; }
  bool has_options() const noexcept { return kind_ == Kind::options; }
  bool is_help_shown() const noexcept { return kind_ == Kind::help_shown; }
  bool is_error() const noexcept { return kind_ == Kind::error; }

  // Meaningful only for the kind they belong to; empty otherwise.
  const HarnessOptions& options() const noexcept { return options_; }
  const ParseError& parse_error() const noexcept { return error_; }

 private:
  ParseOutcome(Kind kind, HarnessOptions options, ParseError error)
      : kind_(kind), options_(std::move(options)), error_(std::move(error)) {}

  Kind kind_;
  HarnessOptions options_;
  ParseError error_;
};

// Where the help goes; standard output unless a caller says otherwise.
using HelpOutput = platform::Status (*)(std::string_view bytes);

// `arguments` are all process arguments as UTF-8, the program path first.
ParseOutcome parse_harness_options(const std::vector<std::string>& arguments,
                                   HelpOutput help_output = platform::write_stdout);

}  // namespace harness
