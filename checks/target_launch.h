#pragma once
// One launch of the tool under check: finding its executable, the command
// (program, arguments, environment overrides, standard-input bytes), and
// the run that captures its exit code and both output streams.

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
#include "util/utf8.h"

namespace checks {

// The prefix of the variables through which the build hands the paths of
// built executables to integration checks: CHECK_TOOL_EXE_jov for jov.
inline constexpr std::string_view target_location_prefix = "CHECK_TOOL_EXE_";

// The name of the launcher wrapper variable of this build's target, e.g.
// CHECK_TARGET_X86_64_LINUX_GNU_RUNNER.
std::string_view runner_variable() noexcept;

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

// The lookup produced `path`, but it cannot be started: no regular file
// exists there, or the file is not a program that the system starts by
// itself (on Windows, no "MZ" executable); or the launcher wrapper's
// program, given with a path, is no such program.
struct TargetLookupError {
  enum class Problem { not_a_file, not_a_program, runner_not_a_program };

  std::string path;  // as given, unescaped
  Problem problem = Problem::not_a_file;

  std::string describe() const;
};

// Where the tool called `name` would lie beside the checker whose own
// executable is `own_exe`: in the same directory, or in the parent of a
// directory named exactly "deps"; with the platform's executable suffix.
std::string candidate_beside(std::string_view own_exe, std::string_view name);

// The candidate beside the checker, when one exists there: what the
// lookup takes without the target location variable.
std::optional<std::string> candidate_found_beside(std::string_view name);

// The two-line message of a lookup that found no candidate for `name`,
// given the environment as the platform lists it.
std::string lookup_failure_message(std::string_view name,
                                   const std::vector<std::pair<std::string, std::string>>& env);

// The path of the named tool's executable: the target location variable's
// raw value when set, else a candidate beside the checker that exists.
// Raises the check's failure when there is neither.
std::string locate_target(std::string_view name);

// Splits a launcher wrapper value at every single space; no quoting, and
// two spaces in a row give an empty word.
std::vector<std::string> split_runner(std::string_view value);

class TargetCommand;
// The command, or the lookup error of for_target.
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

// How the checks turn captured bytes into text: lossy UTF-8.
using util::decode_lossy;
// The same for a captured stream: valid UTF-8, the usual case, is handed
// back as it is, without a copy.
platform::ByteBuffer decode_lossy(platform::ByteBuffer&& bytes);

// A failure message quoting captured streams: `head`, then each label
// followed by its stream's bytes as read. The message is shown as lossy
// UTF-8, as all captured output is, so the bytes are not decoded here:
// the text of ill-formed bytes is up to three times their size. Each
// stream is released as it goes into the message, so that a tool's large
// output is held once, not twice, by the time the failure is raised.
struct QuotedStream {
  std::string_view label;
  platform::ByteBuffer& bytes;
};
std::string message_with_streams(std::string head, std::initializer_list<QuotedStream> streams);

}  // namespace checks
