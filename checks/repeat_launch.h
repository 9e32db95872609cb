#pragma once
// How a failed check's launch of the tool is repeated by hand: with
// CHECK_KEEP_HOMES, the home of a failed check is kept, and a block on
// standard error names it and gives the command that starts the tool as
// the check started it, in a form that leaves the user's own environment
// as it is (POSIX sh; cmd on Windows).

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace checks {

// One launch of the tool, as it was made.
struct LaunchRecord {
  std::string program;  // as started: the tool's absolute path or the wrapper's program
  std::vector<std::string> arguments;
  // Set on top of the inherited environment.
  std::vector<std::pair<std::string, std::string>> environment;
  // The bytes given on standard input; nothing: closed at once.
  std::optional<std::string> input;
  // The working directory the tool inherited.
  std::string directory;
};

// CHECK_KEEP_HOMES set, not empty and not "0"; read once.
bool keep_homes_asked();

// The launch as one POSIX sh command, run in a subshell: every word single
// quoted, so any byte but NUL stands as it is; the input given by printf
// with octal escapes, so any byte stands, NUL too.
std::string posix_sh_command(const LaunchRecord& launch);

// The launch as one cmd command that starts a child cmd (so the variables
// it sets stay there), its input read from `input_file`: every word
// between double quotes, the operators between them escaped. Nothing when a
// word holds a double quote, a percent sign or a control character, which
// cmd cannot be given safely as they stand.
std::optional<std::string> windows_cmd_command(const LaunchRecord& launch,
                                               std::string_view input_file);

// Where the input bytes of a launch kept for cmd are written: beside the
// home, so that the home itself holds only what the tool saw.
std::string input_file_beside(std::string_view home);

// The block for the kept home of the check `check`: the home, how to
// repeat `launch` (nothing: no launch was made in it) and how to remove
// the home afterwards.
std::string kept_home_block(std::string_view check, std::string_view home,
                            const LaunchRecord* launch);

// Notes a launch by the home it was made in (its HOME), when homes are
// kept: a failing check's home is reported with the last launch made in it.
void note_launch(LaunchRecord launch);

// Drops what was noted for a home that is removed.
void forget_launch(std::string_view home) noexcept;

// Writes the block for `home`, a failed check's home just kept, to
// standard error, with the last launch noted in that home (and, on
// Windows, that launch's input beside the home).
void report_kept_home(const std::string& home) noexcept;

}  // namespace checks
