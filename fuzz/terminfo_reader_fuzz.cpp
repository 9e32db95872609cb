// Feeds arbitrary bytes to the compiled-entry reader; a parsed entry's
// strings are then expanded as the terminal would.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "harness/terminal/sequence_terminal.h"
#include "harness/terminal/terminfo_description.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  auto description = harness::parse_compiled_entry(bytes);
  if (!description.ok()) return 0;
  harness::ExpansionVariables variables;
  const harness::CapabilityParameter colour = std::int32_t{1};
  for (const auto& [name, capability] : description->strings) {
    (void)harness::capability_bytes(capability, std::span(&colour, 1), variables);
  }
  return 0;
}
