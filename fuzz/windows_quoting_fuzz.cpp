// Quoting any argument list and parsing the command line back the way the
// C runtime does must give the same list. The input is split into
// arguments at NUL bytes (no command line can carry a NUL).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "tests/unit/c_runtime_parser.h"
#include "util/windows_quoting.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> args;
  if (!input.empty()) {
    std::size_t start = 0;
    for (;;) {
      const std::size_t nul = input.find('\0', start);
      args.emplace_back(input.substr(start, nul - start));
      if (nul == std::string_view::npos) break;
      start = nul + 1;
    }
  }
  const std::string line = util::quote_windows_command_line("prog", args);
  if (line.compare(0, 6, "\"prog\"") != 0) std::abort();
  if (parse_like_c_runtime(std::string_view(line).substr(6)) != args) std::abort();
  return 0;
}
