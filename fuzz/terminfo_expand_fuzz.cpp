// Expands arbitrary capability strings. The first bytes choose the
// parameters (numbers or texts), the rest is the capability.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "harness/terminal/terminfo_expand.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  std::vector<harness::CapabilityParameter> parameters;
  // One control byte per parameter: low bit set means a text of that byte's
  // length taken from the input, else a number from the next four bytes.
  std::size_t count =
      input.empty() ? 0 : static_cast<std::size_t>(static_cast<unsigned char>(input[0]) % 10u);
  input.remove_prefix(input.empty() ? 0 : 1);
  for (std::size_t i = 0; i < count && !input.empty(); ++i) {
    auto control = static_cast<unsigned char>(input[0]);
    input.remove_prefix(1);
    if ((control & 1u) != 0) {
      std::size_t length = std::min<std::size_t>(control >> 1, input.size());
      parameters.emplace_back(std::string(input.substr(0, length)));
      input.remove_prefix(length);
    } else {
      std::uint32_t value = 0;
      for (std::size_t b = 0; b < 4 && !input.empty(); ++b) {
        value = (value << 8) | static_cast<unsigned char>(input[0]);
        input.remove_prefix(1);
      }
      parameters.emplace_back(static_cast<std::int32_t>(value));
    }
  }
  harness::ExpansionVariables variables;
  auto expanded = harness::expand_capability(input, parameters, variables);
  if (expanded.ok()) (void)harness::strip_padding(*expanded);
  return 0;
}
