// The Windows command line built by util::quote_windows_command_line, parsed
// back by the C runtime's rules (the reference parser that the unit tests
// hold against the runtime's own results), must give the program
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

#include "tests/support/c_runtime_parser.h"
#include "util/windows_quoting.h"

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
  const std::vector<std::string> parsed = parse_command_line_like_c_runtime(line);
  std::vector<std::string> expected{program};
  expected.insert(expected.end(), args.begin(), args.end());
  if (parsed != expected) std::abort();

  // One argument on its own reads back the same way after a program.
  if (!args.empty()) {
    std::string single = "p ";
    util::append_windows_argument(single, args.front());
    const std::vector<std::string> one = parse_command_line_like_c_runtime(single);
    if (one.size() != 2 || one[1] != args.front()) std::abort();
  }
  return 0;
}
