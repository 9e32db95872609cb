/*
 * Recognises an emulator's pseudo-terminal from the text of its pipe name alone, with letter case
 * significant.
 */
#include "platform/console.h"

namespace platform {

bool is_msys_pty_pipe_name(std::string_view name) noexcept {
  std::size_t backslash = name.rfind('\\');
  // A name without a backslash is tested whole.
  std::string_view last = backslash == std::string_view::npos ? name : name.substr(backslash + 1);
  bool emulator = last.starts_with("msys-") || last.starts_with("cygwin-");
  return emulator && last.find("-pty") != std::string_view::npos;
}

}  // namespace platform
