#pragma once
// A terminal that colours text through the text attributes of the Windows
// console. Without a console it writes the text and changes nothing else.

#include <cstdint>
#include <optional>
#include <string_view>

#include "harness/terminal/console_terminal.h"

namespace harness {

// The console's text attributes for standard output.
class ConsoleAttributes {
 public:
  virtual ~ConsoleAttributes() = default;
  // Nothing when standard output is not a console.
  virtual std::optional<std::uint16_t> read() = 0;
  // Failure is of no consequence and not reported.
  virtual void apply(std::uint16_t attributes) = 0;
};

// The attributes of the process's own console. Lives for the whole process.
ConsoleAttributes& stdout_console_attributes();

// Colour numbers 0-15 and the console's colour bits: red and blue trade
// places, and 8 is the intensity bit. The mapping is its own inverse.
std::uint16_t console_colour_bits(unsigned colour) noexcept;
unsigned colour_from_console_bits(std::uint16_t bits) noexcept;

// The attribute word for a foreground and a background colour.
std::uint16_t console_attribute_word(unsigned foreground, unsigned background) noexcept;

class AttributeTerminal final : public ConsoleTerminal {
 public:
  // Reads the default colours once; white on black when there is no
  // console. `sink` and `console` must outlive the terminal.
  AttributeTerminal(TerminalSink& sink, ConsoleAttributes& console);

  platform::Status write(std::string_view bytes) override;
  platform::Status flush() override;
  // Never fail, and always report a change.
  platform::Result<bool> set_foreground(unsigned colour) override;
  platform::Result<bool> reset_colour() override;

  unsigned default_foreground() const noexcept { return default_foreground_; }
  unsigned default_background() const noexcept { return default_background_; }

 private:
  void apply();

  TerminalSink& sink_;
  ConsoleAttributes& console_;
  unsigned default_foreground_ = 7;
  unsigned default_background_ = 0;
  unsigned foreground_ = 7;
  unsigned background_ = 0;
};

}  // namespace harness
