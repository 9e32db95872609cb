/*
 * Colours text through the console's attribute word while the text itself goes to the sink. The
 * constructor takes the colours in force as defaults, and reset_colour goes back to them. Each
 * colour change ends in apply(), which flushes the sink and then sets foreground and background
 * together.
 */
#include "harness/terminal/attribute_terminal.h"

#include "platform/console.h"

namespace harness {

namespace {

constexpr std::uint16_t intensity_bit = 0x8;

class ProcessConsole final : public ConsoleAttributes {
 public:
  std::optional<std::uint16_t> read() override { return platform::stdout_console_attributes(); }
  void apply(std::uint16_t attributes) override {
    platform::set_stdout_console_attributes(attributes);
  }
};

}  // namespace

ConsoleAttributes& stdout_console_attributes() {
  static ProcessConsole console;
  return console;
}

// Swaps the red and blue bits and adds the intensity bit from 8 up: colour 1 gives 4, colour 9
// gives 12.
std::uint16_t console_colour_bits(unsigned colour) noexcept {
  // Index: colour modulo 8; the console orders its bits blue, green, red.
  static constexpr std::uint16_t table[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  auto bits = table[colour % 8];
  return colour >= 8 ? static_cast<std::uint16_t>(bits | intensity_bit) : bits;
}

// The swap undoes itself, so the same table serves both ways: 12 gives 1 | 8, colour 9.
unsigned colour_from_console_bits(std::uint16_t bits) noexcept {
  return console_colour_bits(bits & 0x7u) | (bits & intensity_bit);
}

// Foreground fills the low four bits and background the next four: 1 on 2 gives 4 | 2 << 4, which
// is 36.
std::uint16_t console_attribute_word(unsigned foreground, unsigned background) noexcept {
  return static_cast<std::uint16_t>(console_colour_bits(foreground) |
                                    (console_colour_bits(background) << 4));
}

AttributeTerminal::AttributeTerminal(TerminalSink& sink, ConsoleAttributes& console)
    : sink_(sink), console_(console) {
  if (std::optional<std::uint16_t> attributes = console_.read()) {
    default_foreground_ = colour_from_console_bits(static_cast<std::uint16_t>(*attributes & 0xFu));
    default_background_ =
        colour_from_console_bits(static_cast<std::uint16_t>((*attributes >> 4) & 0xFu));
  }
  foreground_ = default_foreground_;
  background_ = default_background_;
}

platform::Status AttributeTerminal::write(std::string_view bytes) {
  return sink_.write(bytes);
}

platform::Status AttributeTerminal::flush() {
  return sink_.flush();
}

platform::Result<bool> AttributeTerminal::set_foreground(unsigned colour) {
  foreground_ = colour;
  apply();
  return true;
}

platform::Result<bool> AttributeTerminal::reset_colour() {
  foreground_ = default_foreground_;
  background_ = default_background_;
  apply();
  return true;
}

void AttributeTerminal::apply() {
  // Text already written must keep the colour it was written in.
  (void)sink_.flush();
  // The word holds both colours, so the background is sent again even when only the foreground
  // changed.
  console_.apply(console_attribute_word(foreground_, background_));
}

}  // namespace harness
