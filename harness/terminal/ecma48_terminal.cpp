/*
 * Turns colour requests into escape sequences and passes them, like plain text, straight to the
 * sink, with no state of its own besides the reference to that sink.
 */
#include "harness/terminal/ecma48_terminal.h"

#include <string>

namespace harness {

Ecma48Terminal::Ecma48Terminal(TerminalSink& sink) : sink_(sink) {}

platform::Status Ecma48Terminal::write(std::string_view bytes) {
  return sink_.write(bytes);
}

platform::Status Ecma48Terminal::flush() {
  return sink_.flush();
}

platform::Result<bool> Ecma48Terminal::set_foreground(unsigned colour) {
  if (colour > 15) return false;
  // Parameters 30-37 select the eight colours, 90-97 their bright forms.
  std::string sequence = "\x1b[";
  // Colour 9 gives '9' and then 9 % 8 = 1, so ESC [91m; colour 3 gives ESC [33m.
  sequence += colour < 8 ? '3' : '9';
  sequence += static_cast<char>('0' + colour % 8);
  sequence += 'm';
  platform::Status written = sink_.write(sequence);
  if (!written) return std::move(written).error();
  return true;
}

platform::Result<bool> Ecma48Terminal::reset_colour() {
  platform::Status written = sink_.write("\x1b[0m");
  if (!written) return std::move(written).error();
  return true;
}

}  // namespace harness
