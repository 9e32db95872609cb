#pragma once
// Finding the description of the terminal named by TERM: the directory
// list of TERMINFO, TERMINFO_DIRS, the home's .terminfo and the system's
// default places, and the built-in mintty description as the last resort.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "harness/terminal/terminfo_description.h"
#include "platform/error.h"

namespace harness {

// The settings the search depends on; each is unset when the variable is
// unset or not valid text.
struct TerminfoSettings {
  std::optional<std::string> term;
  std::optional<std::string> terminfo;
  std::optional<std::string> terminfo_dirs;
  std::optional<std::string> msyscon;
  std::optional<std::string> home;  // the user's home directory, if known

  static TerminfoSettings from_environment();
};

// The directories to search, in order (whether they exist or not).
std::vector<std::string> terminfo_directories(const TerminfoSettings& settings);

// The first file that holds `name` in one of the existing `directories`:
// under the name's first character, else under that character's code in
// lower-case hexadecimal. Fails with "terminfo file not found".
platform::Result<std::string> locate_terminfo_file(std::string_view name,
                                                   const std::vector<std::string>& directories);

platform::Result<TerminalDescription> find_terminal_description(const TerminfoSettings& settings);
// The same with the process's own environment.
platform::Result<TerminalDescription> find_terminal_description();

}  // namespace harness
