#pragma once
// One terminal's capabilities, and the reader of compiled terminal
// description entries. The reader works on bytes already in memory, so that
// it can be tested and fuzzed without files; finding and reading the file is
// the search's business.

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.h"

namespace harness {

struct TerminalDescription {
  std::vector<std::string> names;
  // Only flags that are set are present.
  std::map<std::string, bool, std::less<>> flags;
  std::map<std::string, std::uint32_t, std::less<>> numbers;
  // Parameterized strings, not yet expanded.
  std::map<std::string, std::string, std::less<>> strings;

  const std::string* string_capability(std::string_view name) const;
  const std::uint32_t* number_capability(std::string_view name) const;
};

// Parses a compiled entry (both the 16-bit and the 32-bit number format).
// Failures carry one of the fixed diagnostic messages; malformed input is
// never read beyond its end.
platform::Result<TerminalDescription> parse_compiled_entry(std::string_view bytes);

// The description used for the mintty console when no file serves.
TerminalDescription mintty_description();

}  // namespace harness
