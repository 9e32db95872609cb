/*
 * Builds a command line from a quoted program name and its arguments. Backslashes are counted and
 * held back until the next character shows whether they precede a quote, since only then are they
 * doubled.
 */
#include "util/windows_quoting.h"

namespace util {

void append_windows_argument(std::string& out, std::string_view argument) {
  const bool needs_quotes =
      argument.empty() || argument.find_first_of(" \t\n\v\"") != std::string_view::npos;
  if (!needs_quotes) {
    out += argument;
    return;
  }
  out += '"';
  std::size_t backslashes = 0;
  for (char c : argument) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    if (c == '"') {
      // Two backslashes before a quote become five: four for the pair, one to escape the quote.
      out.append(2 * backslashes + 1, '\\');
    } else {
      out.append(backslashes, '\\');
    }
    backslashes = 0;
    out += c;
  }
  // The closing quote must not be escaped by the run before it.
  out.append(2 * backslashes, '\\');
  out += '"';
}

std::string quote_windows_command_line(std::string_view program,
                                       const std::vector<std::string>& args) {
  std::string out;
  // Only an estimate; the string grows when arguments are longer.
  out.reserve(program.size() + 2 + args.size() * 8);
  out += '"';
  out += program;
  out += '"';
  for (const std::string& arg : args) {
    out += ' ';
    append_windows_argument(out, arg);
  }
  return out;
}

}  // namespace util
