#include "harness/terminal/terminal.h"

#include <utility>

#include "harness/terminal/attribute_terminal.h"
#include "harness/terminal/ecma48_terminal.h"
#include "harness/terminal/sequence_terminal.h"
#include "harness/terminal/terminfo_search.h"
#include "platform/console.h"
#include "platform/stdio.h"

namespace harness {

namespace {

class StdoutSink final : public TerminalSink {
 public:
  platform::Status write(std::string_view bytes) override { return platform::write_stdout(bytes); }
  platform::Status flush() override { return platform::Status::success(); }
};

}  // namespace

TerminalSink& stdout_sink() {
  static StdoutSink sink;
  return sink;
}

std::unique_ptr<ConsoleTerminal> open_console_terminal() {
  platform::Result<TerminalDescription> description = find_terminal_description();
  if (description) {
    // A Windows console shows escape sequences only once asked to.
    platform::enable_stdout_virtual_terminal();
    return std::make_unique<SequenceTerminal>(stdout_sink(), std::move(*description));
  }
  if (!platform::console_has_text_attributes()) {
    // No attribute interface to fall back on: the sequences that terminals
    // without a description of their own still read.
    return std::make_unique<Ecma48Terminal>(stdout_sink());
  }
  return std::make_unique<AttributeTerminal>(stdout_sink(), stdout_console_attributes());
}

bool output_is_terminal() {
  return platform::stdout_is_terminal();
}

}  // namespace harness
