#pragma once
// One launch of the tool under check: the command (program, arguments,
// environment overrides, standard-input bytes) and the run that captures
// its exit code and both output streams.

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/byte_buffer.h"
#include "platform/error.h"
#include "util/result.h"

namespace checks {

// What one launch gave back.
struct TargetOutput {
  std::uint32_t exit_code = 0;  // as the platform reports it for the ended process
  // Each stream as read, in the reader's own buffer: handed over, never copied.
  platform::ByteBuffer stdout_bytes;
  platform::ByteBuffer stderr_bytes;

  bool success() const noexcept { return exit_code == 0; }
  // "ExitStatus(ExitStatus(N))", N unsigned decimal.
  std::string status_text() const;
};

std::string render_exit_status(std::uint32_t exit_code);

struct TargetLookupError;
class TargetCommand;
// The command, or the lookup error of for_target (see target_lookup.h).
using TargetLookup = util::Result<TargetCommand, TargetLookupError>;

class TargetCommand {
 public:
  explicit TargetCommand(std::string program) : program_(std::move(program)) {}

  // The tool found by locate_target, started through the launcher wrapper
  // when that variable is set to text.
  static TargetLookup for_target(std::string_view name);

  TargetCommand& arg(std::string argument);
  TargetCommand& args(std::initializer_list<std::string_view> arguments);
  TargetCommand& args(const std::vector<std::string>& arguments);
  // Sets a variable in the child on top of the inherited environment.
  // Setting the same name again (as the platform compares names) replaces
  // the value and keeps its place.
  TargetCommand& env(std::string_view name, std::string_view value);
  // Exactly these bytes go to the child's standard input.
  TargetCommand& stdin_bytes(std::string bytes);

  // The program to start: for a located tool, its path made absolute, so
  // that the file checked is the file started.
  const std::string& program() const noexcept { return program_; }
  const std::vector<std::string>& arguments() const noexcept { return arguments_; }
  const std::vector<std::pair<std::string, std::string>>& environment() const noexcept {
    return environment_;
  }
  const std::optional<std::string>& input() const noexcept { return stdin_; }

  // Starts the program with all three standard streams piped, feeds the
  // input, captures both output streams whole, and waits for the exit with
  // no time limit. The command stays usable.
  // A start failure names the program as it was given and, for the
  // launcher wrapper's program, the variable it came from.
  platform::Result<TargetOutput> run() const;

 private:
  platform::Error start_error(platform::Error error) const;

  std::string program_;
  // The program as the user gave it, for messages; empty when it is
  // program_ itself.
  std::string given_program_;
  bool from_runner_ = false;
  std::vector<std::string> arguments_;
  std::vector<std::pair<std::string, std::string>> environment_;
  std::optional<std::string> stdin_;
};

}  // namespace checks
