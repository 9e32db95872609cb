// POSIX only: terminals here have no attribute interface of their own.
#include <unistd.h>

#include "platform/console.h"

namespace platform {

bool console_has_text_attributes() noexcept {
  return false;
}

std::optional<std::uint16_t> stdout_console_attributes() {
  return std::nullopt;
}

void set_stdout_console_attributes(std::uint16_t /*attributes*/) {}

void enable_stdout_virtual_terminal() {}

bool stdout_is_terminal() {
  return isatty(STDOUT_FILENO) == 1;
}

}  // namespace platform
