#pragma once
// The harness command line: turns the process arguments and a few
// environment settings into HarnessOptions, a printed help, or an error.
//
// How the caller acts on the outcome:
//   - error:      write "error: " + error_text() + "\n" to standard error and
//                 end the process with status 101; nothing else is written.
//   - help_shown: the help is already on standard output; return at once
//                 (the process ends with status 0).
//   - options:    run or list with options().
// Parsing may also end the process itself, with status 101, when an
// environment setting it must read is malformed (the threshold variables,
// CHECK_SHUFFLE_SEED) or when the help cannot be written.

#include <string>
#include <utility>
#include <vector>

#include "harness/options.h"

namespace harness {

class ParseOutcome {
 public:
  enum class Kind { options, help_shown, error };

  static ParseOutcome with_options(HarnessOptions options) {
    return ParseOutcome(Kind::options, std::move(options), {});
  }
  static ParseOutcome help_shown() { return ParseOutcome(Kind::help_shown, {}, {}); }
  static ParseOutcome error(std::string text) {
    return ParseOutcome(Kind::error, {}, std::move(text));
  }

  Kind kind() const noexcept { return kind_; }
  bool has_options() const noexcept { return kind_ == Kind::options; }
  bool is_help_shown() const noexcept { return kind_ == Kind::help_shown; }
  bool is_error() const noexcept { return kind_ == Kind::error; }

  // Meaningful only for the kind they belong to; empty otherwise.
  const HarnessOptions& options() const noexcept { return options_; }
  const std::string& error_text() const noexcept { return error_text_; }

 private:
  ParseOutcome(Kind kind, HarnessOptions options, std::string text)
      : kind_(kind), options_(std::move(options)), error_text_(std::move(text)) {}

  Kind kind_;
  HarnessOptions options_;
  std::string error_text_;
};

// `arguments` are all process arguments as UTF-8, the program path first.
ParseOutcome parse_harness_options(const std::vector<std::string>& arguments);

}  // namespace harness
