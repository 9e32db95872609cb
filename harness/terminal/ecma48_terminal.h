#pragma once
// The console terminal of systems whose consoles have no attribute
// interface: colours travel in the text as the standard ECMA-48 select
// graphic rendition sequences, which every terminal emulator there reads.

#include <string_view>

#include "harness/terminal/console_terminal.h"

namespace harness {

class Ecma48Terminal final : public ConsoleTerminal {
 public:
  // `sink` must outlive the terminal. Nothing is sent here.
  explicit Ecma48Terminal(TerminalSink& sink);

  platform::Status write(std::string_view bytes) override;
  platform::Status flush() override;
  // Colours 0-7 as ESC [30m to ESC [37m, 8-15 as ESC [90m to ESC [97m;
  // a number past 15 changes nothing and sends nothing.
  platform::Result<bool> set_foreground(unsigned colour) override;
  // ESC [0m: the terminal's own rendition again.
  platform::Result<bool> reset_colour() override;

 private:
  TerminalSink& sink_;
};

}  // namespace harness
