#pragma once
// The harness command line: turns the process arguments and a few
// environment settings into HarnessOptions, a printed help, or an error.
// Parsing never ends the process; the caller acts on the outcome:
//   - error:      write_parse_error(error()), then end the process
//                 with error().exit_status(); nothing else is written.
//                 Command-line faults and an unwritable help are error lines;
//                 a malformed environment setting (the threshold variables,
//                 CHECK_SHUFFLE_SEED) is the main thread's failure text at
//                 the place that detected it.
//   - help_shown: the help is already written (to standard output unless
//                 another help output was given); return at once
//                 (the process ends with status 0).
//   - otherwise:  run or list with options.

#include <string>
#include <string_view>
#include <vector>

#include "harness/cli/parse_error.h"
#include "harness/options.h"
#include "platform/error.h"
#include "platform/stdio.h"
#include "util/result.h"

namespace harness {

// A command line that parsed.
struct ParsedCommandLine {
  // It asked for the help, which is written by then; `options` stays at
  // its defaults.
  bool help_shown = false;
  // What to run or list with.
  HarnessOptions options;
};

// The parsed command line, or why it yields none.
using ParseOutcome = util::Result<ParsedCommandLine, ParseError>;

// Where the help goes; standard output unless a caller says otherwise.
using HelpOutput = platform::Status (*)(std::string_view bytes);

// `arguments` are all process arguments as UTF-8, the program path first.
ParseOutcome parse_harness_options(const std::vector<std::string>& arguments,
                                   HelpOutput help_output = platform::write_stdout);

}  // namespace harness
