/*
 * Holds the command-line options in one constant table that serves both parsing and the help. The
 * matcher turns a typed name or letter into a row through the two find functions, and that row
 * decides whether a value follows; option_spec goes from an id to its row. For the help, help_text
 * walks the same rows in order, entry lays out each option's left column, and flow wraps the
 * description beside it. Nothing here changes after compilation, so calls need no setup and no
 * order.
 */
#include "harness/cli/option_table.h"

#include <string_view>
#include <vector>

#include "util/text.h"
#include "util/utf8.h"

namespace harness {

namespace {

// settle_color compares the value with these three words exactly, so a new choice has to be added
// there, here and in the row's hint.
constexpr std::string_view color_description =
    "Configure coloring of output:\n"
    "auto   = colorize if stdout is a tty and tests are run on serially (default);\n"
    "always = always colorize output;\n"
    "never  = never colorize output;\n";

// json and junit are listed in every help, though settle_format refuses them unless the
// development gate is open.
constexpr std::string_view format_description =
    "Configure formatting of output:\n"
    "pretty = Print verbose output;\n"
    "terse  = Display one character per test;\n"
    "json   = Output a json document;\n"
    "junit  = Output a JUnit document\n";

constexpr std::string_view unstable_description =
    "Enable development-only flags:\n"
    "unstable-options = Allow use of experimental features\n";

// The blank lines only space out the source: flow makes no row from an empty line, so the printed
// paragraphs follow each other directly.
constexpr std::string_view report_time_description =
    "Show execution time of each test.\n"
    "\n"
    "Threshold values for colorized output can be configured via\n"
    "`CHECK_TIME_UNIT`, `CHECK_TIME_INTEGRATION` and\n"
    "`CHECK_TIME_DOC` environment variables.\n"
    "\n"
    "Expected format of environment variable is `VARIABLE=WARN_TIME,CRITICAL_TIME`.\n"
    "Durations must be specified in milliseconds, e.g. `500,2000` means that the warn time\n"
    "is 0.5 seconds, and the critical time is 2 seconds.\n"
    "\n"
    "Not available for --format=terse\n";

// Both numbers are needed here too: read_thresholds refuses a value without a comma, or one whose
// first number exceeds the second.
constexpr std::string_view ensure_time_description =
    "Treat excess of the test execution time limit as error.\n"
    "\n"
    "Threshold values for this option can be configured via\n"
    "`CHECK_TIME_UNIT`, `CHECK_TIME_INTEGRATION` and\n"
    "`CHECK_TIME_DOC` environment variables.\n"
    "\n"
    "Expected format of environment variable is `VARIABLE=WARN_TIME,CRITICAL_TIME`.\n"
    "\n"
    "`CRITICAL_TIME` here means the limit that should not be exceeded by test.\n";

using enum OptionId;

// Rows must stand in the order of OptionId. A non-empty hint is what makes an option take a value,
// so dropping one turns the option into a plain flag. Only a repeatable row may occur twice on a
// command line; match refuses a second use of the others.
constexpr std::array<OptionSpec, option_count> table{{
    {.id = include_ignored,
     .long_name = "include-ignored",
     .description = "Run ignored and not ignored tests"},
    {.id = ignored, .long_name = "ignored", .description = "Run only ignored tests"},
    {.id = force_run_in_process,
     .long_name = "force-run-in-process",
     .description =
         "Forces tests to run in-process when the build stops the process on a failure instead of "
         "unwinding"},
    {.id = exclude_should_panic,
     .long_name = "exclude-should-panic",
     .description = "Excludes tests marked as `.expected_failure`"},
    {.id = test, .long_name = "test", .description = "Run tests and not benchmarks"},
    {.id = bench, .long_name = "bench", .description = "Run benchmarks instead of tests"},
    {.id = list, .long_name = "list", .description = "List all tests and benchmarks"},
    {.id = fail_fast,
     .long_name = "fail-fast",
     .description = "Don't start new tests after the first failure"},
    {.id = help, .short_name = 'h', .long_name = "help", .description = "Display this message"},
    {.id = logfile,
     .long_name = "logfile",
     .hint = "PATH",
     .description = "Write logs to the specified file (deprecated)"},
    {.id = no_capture,
     .long_name = "no-capture",
     .description = "don't capture stdout/stderr of each task, allow printing directly"},
    {.id = test_threads,
     .long_name = "test-threads",
     .hint = "n_threads",
     .description = "Number of threads used for running tests in parallel"},
    {.id = skip,
     .long_name = "skip",
     .hint = "FILTER",
     .repeatable = true,
     .description = "Skip tests whose names contain FILTER (this flag can be used multiple times)"},
    {.id = quiet,
     .short_name = 'q',
     .long_name = "quiet",
     .description = "Display one character per test instead of one line. Alias to --format=terse"},
    {.id = exact,
     .long_name = "exact",
     .description = "Exactly match filters rather than by substring"},
    {.id = color,
     .long_name = "color",
     .hint = "auto|always|never",
     .description = color_description},
    {.id = format,
     .long_name = "format",
     .hint = "pretty|terse|json|junit",
     .description = format_description},
    {.id = show_output,
     .long_name = "show-output",
     .description = "Show captured stdout of successful tests"},
    {.id = unstable,
     .short_name = 'Z',
     .hint = "unstable-options",
     .description = unstable_description},
    {.id = report_time, .long_name = "report-time", .description = report_time_description},
    {.id = ensure_time, .long_name = "ensure-time", .description = ensure_time_description},
    {.id = shuffle, .long_name = "shuffle", .description = "Run tests in random order"},
    {.id = shuffle_seed,
     .long_name = "shuffle-seed",
     .hint = "SEED",
     .description = "Run tests in random order; seed the random number generator with SEED"},
    {.id = nocapture_alias, .long_name = "nocapture", .hidden = true},
}};

// Catches swapped rows, and a missing one as well: if a row is left out, the array's last element
// is filled with defaults, and its id is then count_, which equals no index.
constexpr bool table_in_id_order() {
  for (std::size_t i = 0; i < table.size(); ++i) {
    if (static_cast<std::size_t>(table[i].id) != i) return false;
  }
  return true;
}
static_assert(table_in_id_order(), "option_spec() indexes the table by id");

// Appended to the help as it stands, without passing through flow, so line breaks and indentation
// here are exactly what is printed.
constexpr std::string_view closing_paragraphs =
    R"(The FILTER string is tested against the name of all tests, and only those
tests whose names contain the filter are run. Multiple filter strings may
be passed, which will run all tests matching any of the filters.

By default, all tests are run in parallel. This can be altered with the
--test-threads flag when running tests (set it to 1).

By default, the tests are run in alphabetical order. Use --shuffle to run
the tests in random order. Pass the generated "shuffle seed" to
--shuffle-seed to run the tests in the same order again. Note that
--shuffle and --shuffle-seed do not affect whether the tests are run in
parallel.

All tests have their standard output and standard error captured by default.
This can be overridden with the --no-capture flag to a value other than "0".
Logging is not captured by default.

Test Attributes:

    `.body = fn`       - A plain check, run once. The function fn takes no
                         arguments.
    `.bench_body = fn` - A benchmark. The function fn takes one argument,
                         the harness::Bencher& measuring context.
    `.expected_failure = FailureExpectation::any()` - The check passes only if
                                                      it fails. Written as
                                                      `FailureExpectation::with("text")`,
                                                      the failure message must also
                                                      contain the text.
    `.ignore = true`   - Marks a check that normal runs leave out. Running
                         with --ignored or --include-ignored will run
                         these tests.
)";

// Both are counted in code points. Descriptions start after 24 columns and take up to 54, so a
// help line normally ends by column 78.
constexpr std::size_t description_column = 24;
constexpr std::size_t description_width = 54;

// Sets each source line's words into rows of at most description_width
// characters; a word wider than that stands alone in its row.
std::vector<std::string> flow(std::string_view description) {
  std::vector<std::string> rows;
  // Source line breaks are kept and long lines are broken further. In the --report-time text,
  // "Durations must be specified in milliseconds, e.g." is 49 wide; adding a space and the 10 of
  // `500,2000` makes 60, over 54, so that word opens the next row.
  std::string_view rest = util::trim(description);
  while (true) {
    const auto eol = rest.find('\n');
    const std::string_view line = rest.substr(0, eol);
    std::string row;
    std::size_t i = 0;
    while (i < line.size()) {
      while (i < line.size() && util::is_ascii_space(line[i])) ++i;
      const std::size_t start = i;
      while (i < line.size() && !util::is_ascii_space(line[i])) ++i;
      // Only spaces were left on the line, so there is no word to place.
      if (start == i) break;
      const std::string_view word = line.substr(start, i - start);
      if (row.empty()) {
        // The first word goes in without a width test; otherwise an overlong one would push an
        // empty row ahead of itself.
        row = word;
      } else if (util::code_point_count(row) + 1 + util::code_point_count(word) <=
                 description_width) {
        row += ' ';
        row += word;
      } else {
        rows.push_back(std::move(row));
        row = word;
      }
    }
    // Ends the row with its source line, so the next line never joins it. An empty line leaves
    // nothing to push, which also makes a closing newline harmless.
    if (!row.empty()) rows.push_back(std::move(row));
    if (eol == std::string_view::npos) break;
    rest.remove_prefix(eol + 1);
  }
  return rows;
}

std::string entry(const OptionSpec& spec) {
  std::string row = "    ";
  if (spec.short_name != '\0') {
    row += '-';
    row += spec.short_name;
    row += spec.long_name.empty() ? " " : ", ";
  } else {
    // Fills the width of "-h, " so that long names line up whether or not there is a letter.
    row += "    ";
  }
  if (!spec.long_name.empty()) {
    row += "--";
    row += spec.long_name;
    row += ' ';
  }
  row += spec.hint;
  const std::string separator = "\n" + std::string(description_column, ' ');
  // A left part of 23 or less is padded: "    -Z unstable-options" is 23 and gets one space. At 24
  // or more no gap would remain, so the description starts on the next line, as for
  // --include-ignored, whose left part is 26.
  if (util::code_point_count(row) < description_column) {
    row.append(description_column - util::code_point_count(row), ' ');
  } else {
    row += separator;
  }
  const auto rows = flow(spec.description);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (i > 0) row += separator;
    row += rows[i];
  }
  return row;
}

}  // namespace

const std::array<OptionSpec, option_count>& option_table() noexcept {
  return table;
}

// The id must be that of a real option: count_ would index past the end, and nothing checks for
// it.
const OptionSpec& option_spec(OptionId id) noexcept {
  return table[static_cast<std::size_t>(id)];
}

const OptionSpec* find_long_option(std::string_view name) noexcept {
  // The -Z row has an empty long name, so without this test an argument such as "--=x" would match
  // it.
  if (name.empty()) return nullptr;
  for (const auto& spec : table) {
    // Names must match in full, with no abbreviations. Hidden rows are found too, which is how
    // --nocapture is accepted.
    if (spec.long_name == name) return &spec;
  }
  return nullptr;
}

const OptionSpec* find_short_option(char letter) noexcept {
  // '\0' marks a row without a letter, so looking it up would return the first such row.
  if (letter == '\0') return nullptr;
  for (const auto& spec : table) {
    if (spec.short_name == letter) return &spec;
  }
  return nullptr;
}

std::string help_text(std::string_view program_name) {
  std::string out = "Usage: ";
  out += program_name;
  out += " [OPTIONS] [FILTERS...]\n\nOptions:\n";
  bool first = true;
  for (const auto& spec : table) {
    if (spec.hidden) continue;
    // entry returns no final newline, so one goes between entries; the newlines after the loop end
    // the last entry and leave two blank lines.
    if (!first) out += '\n';
    first = false;
    out += entry(spec);
  }
  out += "\n\n\n";
  out += closing_paragraphs;
  return out;
}

}  // namespace harness
