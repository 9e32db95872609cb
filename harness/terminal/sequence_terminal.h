#pragma once
// A terminal driven by the escape sequences of its description.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "harness/terminal/console_terminal.h"
#include "harness/terminal/terminfo_description.h"
#include "harness/terminal/terminfo_expand.h"

namespace harness {

class SequenceTerminal final : public ConsoleTerminal {
 public:
  // `sink` must outlive the terminal. Nothing is sent here.
  SequenceTerminal(TerminalSink& sink, TerminalDescription description);

  platform::Status write(std::string_view bytes) override;
  platform::Status flush() override;
  platform::Result<bool> set_foreground(unsigned colour) override;
  platform::Result<bool> reset_colour() override;

  const TerminalDescription& description() const noexcept { return description_; }
  // "colors" when the description can set both foreground and background,
  // else 0.
  std::uint32_t colour_count() const noexcept { return colour_count_; }

 private:
  TerminalSink& sink_;
  TerminalDescription description_;
  std::uint32_t colour_count_ = 0;
  ExpansionVariables variables_;
};

// The bytes a capability puts on the wire: expanded with `parameters`, with
// its padding removed.
platform::Result<std::string> capability_bytes(std::string_view capability,
                                               std::span<const CapabilityParameter> parameters,
                                               ExpansionVariables& variables);

// The first of "sgr0", "sgr" and "op" that `description` holds, or nothing.
const std::string* reset_capability(const TerminalDescription& description);

}  // namespace harness
