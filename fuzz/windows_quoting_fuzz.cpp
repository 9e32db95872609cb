// The Windows command line built by util::quote_windows_command_line, parsed
// back by the C runtime's rules (written out here), must give the program
// and every argument unchanged. The input is split at NUL bytes, which no
// command line can hold: the first piece is the program, with its double
// quotes dropped (the caller refuses such a program), the rest the
// arguments, empty ones included.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "util/windows_quoting.h"

namespace {

bool is_blank(char c) {
  return c == ' ' || c == '\t';
}

// The runtime's parse (the rules of the current C runtime): the program
// name runs to the next double quote when it starts with one, else to the
// first blank, with no escapes. In the arguments, 2n backslashes before a
// quote give n backslashes and the quote opens or closes quoting; 2n+1
// give n backslashes and a literal quote; backslashes before anything else
// are literal; inside quotes "" gives one literal quote and quoting goes on.
std::vector<std::string> parse_command_line(std::string_view line) {
  std::vector<std::string> out;
  std::size_t i = 0;
  std::string program;
  if (i < line.size() && line[i] == '"') {
    ++i;
    while (i < line.size() && line[i] != '"') program += line[i++];
    if (i < line.size()) ++i;
  } else {
    while (i < line.size() && !is_blank(line[i])) program += line[i++];
  }
  out.push_back(program);

  for (;;) {
    while (i < line.size() && is_blank(line[i])) ++i;
    if (i >= line.size()) break;
    std::string arg;
    bool quoted = false;
    while (i < line.size()) {
      std::size_t backslashes = 0;
      while (i < line.size() && line[i] == '\\') {
        ++backslashes;
        ++i;
      }
      if (i < line.size() && line[i] == '"') {
        arg.append(backslashes / 2, '\\');
        if (backslashes % 2 == 1) {
          arg += '"';
          ++i;
        } else if (quoted && i + 1 < line.size() && line[i + 1] == '"') {
          arg += '"';
          i += 2;
        } else {
          quoted = !quoted;
          ++i;
        }
        continue;
      }
      arg.append(backslashes, '\\');
      if (i >= line.size() || (!quoted && is_blank(line[i]))) break;
      arg += line[i++];
    }
    out.push_back(arg);
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> pieces;
  std::size_t start = 0;
  for (;;) {
    const std::size_t nul = input.find('\0', start);
    pieces.emplace_back(input.substr(start, nul - start));
    if (nul == std::string_view::npos) break;
    start = nul + 1;
  }
  std::string program;
  for (char c : pieces.front()) {
    if (c != '"') program += c;
  }
  const std::vector<std::string> args(pieces.begin() + 1, pieces.end());

  const std::string line = util::quote_windows_command_line(program, args);
  const std::vector<std::string> parsed = parse_command_line(line);
  std::vector<std::string> expected{program};
  expected.insert(expected.end(), args.begin(), args.end());
  if (parsed != expected) std::abort();

  // One argument on its own reads back the same way after a program.
  if (!args.empty()) {
    std::string single = "p ";
    util::append_windows_argument(single, args.front());
    const std::vector<std::string> one = parse_command_line(single);
    if (one.size() != 2 || one[1] != args.front()) std::abort();
  }
  return 0;
}
