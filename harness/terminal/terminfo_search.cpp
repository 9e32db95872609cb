/*
 * Turns the terminal settings into a parsed description in a chain: settings give a directory
 * list, the list gives a path, and the file at that path gives the bytes to parse. The first step
 * that fails ends the chain and its error travels up unchanged. Only find_terminal_description
 * looks at that failure, and it may answer with the built-in description instead. The environment
 * is read in from_environment alone, so a caller that fills in the settings itself gets the same
 * search without it.
 */
#include "harness/terminal/terminfo_search.h"

#include <cstddef>
#include <utility>

#include "platform/env.h"
#include "platform/fs.h"
#include "util/text.h"
#include "util/utf8.h"

namespace harness {

namespace {

constexpr std::string_view default_directory = "/usr/share/terminfo";

platform::Error not_found() {
  return platform::make_error(platform::ErrorKind::not_found, "terminfo file not found");
}

// A name that could step out of the terminfo directories (a separator, or
// "." and "..") names no entry at all.
bool is_entry_name(std::string_view name) {
  // Refusing the empty name here also means that locate_terminfo_file always has a first character
  // to work with. Both slashes are refused on every platform.
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of("/\\") == std::string_view::npos;
}

platform::Result<TerminalDescription> read_description(const TerminfoSettings& settings) {
  if (!settings.term) {
    return platform::make_error(platform::ErrorKind::not_found, "TERM is not set");
  }
  platform::Result<std::string> path =
      locate_terminfo_file(*settings.term, terminfo_directories(settings));
  if (!path) return std::move(path).error();
  platform::Result<std::string> bytes = platform::read_file(*path);
  if (!bytes) return std::move(bytes).error();
  return parse_compiled_entry(*bytes);
}

}  // namespace

TerminfoSettings TerminfoSettings::from_environment() {
  TerminfoSettings settings;
  settings.term = platform::env_text("TERM");
  settings.terminfo = platform::env_text("TERMINFO");
  settings.terminfo_dirs = platform::env_text("TERMINFO_DIRS");
  settings.msyscon = platform::env_text("MSYSCON");
  settings.home = platform::home_directory();
  return settings;
}

std::vector<std::string> terminfo_directories(const TerminfoSettings& settings) {
  std::vector<std::string> directories;
  if (settings.terminfo) directories.push_back(*settings.terminfo);
  if (settings.terminfo_dirs) {
    std::string_view rest = *settings.terminfo_dirs;
    for (;;) {
      std::size_t colon = rest.find(':');
      std::string_view entry = rest.substr(0, colon);
      // An empty entry stands for the default directory: ":/opt/ti" gives "/usr/share/terminfo"
      // and then "/opt/ti", and a variable that is set but empty gives the default alone.
      directories.emplace_back(entry.empty() ? default_directory : entry);
      // The last entry has no colon after it. The loop must end before the next line, where npos +
      // 1 would wrap to 0 and the same entry would be read forever.
      if (colon == std::string_view::npos) break;
      rest.remove_prefix(colon + 1);
    }
    // A set TERMINFO_DIRS replaces the home and system directories below; only TERMINFO still
    // comes before it.
    return directories;
  }
  if (settings.home) directories.push_back(platform::join_path(*settings.home, ".terminfo"));
  for (std::string_view directory :
       {"/etc/terminfo", "/lib/terminfo", "/usr/share/terminfo", "/boot/system/data/terminfo"}) {
    directories.emplace_back(directory);
  }
  return directories;
}

platform::Result<std::string> locate_terminfo_file(std::string_view name,
                                                   const std::vector<std::string>& directories) {
  if (!is_entry_name(name)) return not_found();
  const util::CodePoint first = util::first_code_point(name);
  for (const std::string& directory : directories) {
    if (!platform::is_directory(directory)) continue;
    // For "xterm" this tries "x/xterm" and then "78/xterm" before going on to the next directory.
    // The length counts bytes, so a first character of several bytes stays whole.
    for (const std::string& subdirectory :
         {std::string(name.substr(0, first.length)), util::hex_digits(first.value)}) {
      std::string path = platform::join_path(platform::join_path(directory, subdirectory), name);
      if (platform::is_regular_file(path)) return path;
    }
  }
  return not_found();
}

platform::Result<TerminalDescription> find_terminal_description(const TerminfoSettings& settings) {
  platform::Result<TerminalDescription> description = read_description(settings);
  // MSYS's console has no description files of its own that a Windows
  // program could read; it says who it is through MSYSCON.
  if (!description && settings.term && settings.msyscon == "mintty.exe") {
    return mintty_description();
  }
  return description;
}

platform::Result<TerminalDescription> find_terminal_description() {
  return find_terminal_description(TerminfoSettings::from_environment());
}

}  // namespace harness
