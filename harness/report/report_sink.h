#pragma once
// Where a machine-readable writer sends its text. Standard output in the
// program; a string in tests, so that every byte can be checked.

#include <functional>
#include <string_view>

#include "harness/terminal/console_terminal.h"
#include "platform/error.h"

namespace harness {

// Receives one whole piece per call (a JSON line, the JUnit prolog, the
// JUnit document body), except that a line or a document that quotes a
// large output comes in several pieces, one after the other, so that its
// escaped text is never held whole. The bytes are valid only for the call.
using OutputSink = std::function<platform::Status(std::string_view)>;

// Standard output, through the one standard-output sink the terminals use.
inline OutputSink stdout_output() {
  return [](std::string_view bytes) { return stdout_sink().write(bytes); };
}

}  // namespace harness
