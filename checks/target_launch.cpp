#include "checks/target_launch.h"

#include <cstddef>
#include <functional>
#include <memory>

#include "checks/repeat_launch.h"
#include "harness/check_contract.h"
#include "platform/env.h"
#include "platform/fs.h"
#include "platform/process.h"
#include "platform/process_info.h"
#include "platform/thread.h"

#ifndef INTAKE_RUNNER_VARIABLE
#error "the build names the launcher wrapper variable"
#endif

namespace checks {
namespace {

// The launch threads keep their bytes off the stack; this leaves ample room.
constexpr std::size_t launch_thread_stack = std::size_t{512} * 1024;

platform::Thread start_launch_thread(std::string name, std::function<void()> body) {
  auto thread = platform::spawn_thread(std::move(name), launch_thread_stack, std::move(body));
  if (!thread.ok()) harness::fail("failed to spawn thread: " + thread.error().describe());
  return std::move(thread).value();
}

// The state a launch thread shares with run(). It is owned jointly, so a
// reader left running after a failed wait never outlives what it touches.
struct Feed {
  platform::PipeEnd pipe;
  std::string bytes;
};

struct Drain {
  platform::PipeEnd pipe;
  platform::ByteBuffer bytes;

  void read_all() {
    // Bytes read before an error are not trusted as the whole stream.
    if (!pipe.read_to_end(bytes).ok()) bytes.clear();
    pipe.close();
  }
};

// Whether a program is given as a path, which the start takes as exactly
// that file, rather than as a bare name it searches for (the rule of
// spawn_piped).
bool names_a_file(std::string_view program) noexcept {
  const std::string_view separators = platform::path_separator == '\\' ? "\\/:" : "/";
  return program.find_first_of(separators) != std::string_view::npos;
}

}  // namespace

std::string_view runner_variable() noexcept {
  return INTAKE_RUNNER_VARIABLE;
}

std::string render_exit_status(std::uint32_t exit_code) {
  return "ExitStatus(ExitStatus(" + std::to_string(exit_code) + "))";
}

std::string TargetOutput::status_text() const {
  return render_exit_status(exit_code);
}

platform::ByteBuffer decode_lossy(platform::ByteBuffer&& bytes) {
  if (util::is_valid_utf8(bytes.view())) return std::move(bytes);
  // Decoded a piece at a time straight into the new buffer: the bytes and
  // their text are held, never a third copy.
  constexpr std::size_t piece = std::size_t{64} << 10;
  platform::ByteBuffer decoded;
  std::string_view rest = bytes.view();
  while (!rest.empty()) {
    const std::string_view part = rest.substr(0, util::lossy_piece_length(rest, piece));
    rest.remove_prefix(part.size());
    if (platform::Status kept = decoded.append(util::decode_lossy(part)); !kept) {
      harness::fail_unexpected(kept.error());
    }
  }
  bytes.clear();
  return decoded;
}

std::string message_with_streams(std::string head, std::initializer_list<QuotedStream> streams) {
  std::size_t size = head.size();
  for (const QuotedStream& s : streams) size += s.label.size() + s.bytes.size();
  std::string message = std::move(head);
  message.reserve(size);
  for (const QuotedStream& s : streams) {
    message += s.label;
    s.bytes.move_into(message);
  }
  return message;
}

std::string TargetLookupError::describe() const {
  switch (problem) {
    case Problem::not_a_file:
      break;
    case Problem::not_a_program:
      return "no Windows executable at the target's path (the file does not begin with \"MZ\"), "
             "so it is not started: " +
             path;
    case Problem::runner_not_a_program:
      return "the program of " + std::string(runner_variable()) +
             " is no Windows executable (the file does not begin with \"MZ\"), so it is not "
             "started: " +
             path;
  }
  return "no executable file at the target's path: " + path;
}

std::string candidate_beside(std::string_view own_exe, std::string_view name) {
  std::string_view dir = platform::parent_path(own_exe);
  if (platform::file_name(dir) == "deps") dir = platform::parent_path(dir);
  std::string file(name);
  file += platform::executable_suffix;
  return platform::join_path(dir, file);
}

std::string lookup_failure_message(std::string_view name,
                                   const std::vector<std::pair<std::string, std::string>>& env) {
  std::string variable(target_location_prefix);
  variable += name;
  std::string message = "`" + variable + "` is unset\n";
  std::string available;
  for (const auto& entry : env) {
    if (!platform::env_name_has_prefix(entry.first, target_location_prefix)) continue;
    if (!available.empty()) available += ", ";
    available += '"';
    available += std::string_view(entry.first).substr(target_location_prefix.size());
    available += '"';
  }
  if (!available.empty()) {
    message += "help: available binary names are " + available;
  } else {
    message +=
        "help: if this is running within a unit test, move it to an integration test to gain "
        "access to `" +
        variable + "`";
  }
  return message;
}

std::optional<std::string> candidate_found_beside(std::string_view name) {
  if (auto own = platform::current_executable(); own.ok()) {
    std::string candidate = candidate_beside(*own, name);
    if (platform::path_exists(candidate)) return candidate;
  }
  return std::nullopt;
}

std::string locate_target(std::string_view name) {
  std::string variable(target_location_prefix);
  variable += name;
  if (auto given = platform::env_raw(variable)) return *std::move(given);
  if (auto found = candidate_found_beside(name)) return *std::move(found);
  harness::fail(lookup_failure_message(name, platform::env_list()));
}

std::vector<std::string> split_runner(std::string_view value) {
  std::vector<std::string> words;
  for (;;) {
    const std::size_t space = value.find(' ');
    words.emplace_back(value.substr(0, space));
    if (space == std::string_view::npos) return words;
    value.remove_prefix(space + 1);
  }
}

TargetLookup TargetCommand::for_target(std::string_view name) {
  std::string path = locate_target(name);
  if (!platform::is_regular_file(path)) return TargetLookupError{std::move(path)};
  // The file just checked is the one started: a relative path is resolved
  // here, once, against the current directory, instead of being searched
  // for by the process creation (a bare name would be looked up on PATH or
  // beside the checker, and could start another file).
  auto absolute = platform::absolute_program_path(path);
  if (!absolute.ok()) return TargetLookupError{std::move(path)};

  const std::optional<std::string> wrapper = platform::env_text(runner_variable());
  if (!wrapper) {
    // Started directly, the file must be a program the system starts by
    // itself. A file that cannot be read is left to the start to report.
    if (const auto starts = platform::starts_by_itself(*absolute); starts.ok() && !*starts) {
      return TargetLookupError{std::move(path), TargetLookupError::Problem::not_a_program};
    }
    TargetCommand command(std::move(absolute).value());
    if (command.program_ != path) command.given_program_ = std::move(path);
    return command;
  }
  // The wrapper's program is a command name by nature and is searched;
  // what it makes of the tool's file is its own affair. Given with a path,
  // it is the file started directly, and held to the same test.
  std::vector<std::string> words = split_runner(*wrapper);
  if (names_a_file(words.front())) {
    if (const auto starts = platform::starts_by_itself(words.front()); starts.ok() && !*starts) {
      return TargetLookupError{std::move(words.front()),
                               TargetLookupError::Problem::runner_not_a_program};
    }
  }
  TargetCommand command(std::move(words.front()));
  command.from_runner_ = true;
  for (std::size_t i = 1; i < words.size(); ++i) command.arg(std::move(words[i]));
  command.arg(std::move(absolute).value());
  return command;
}

TargetCommand& TargetCommand::arg(std::string argument) {
  arguments_.push_back(std::move(argument));
  return *this;
}

TargetCommand& TargetCommand::args(std::initializer_list<std::string_view> arguments) {
  for (std::string_view a : arguments) arguments_.emplace_back(a);
  return *this;
}

TargetCommand& TargetCommand::args(const std::vector<std::string>& arguments) {
  arguments_.insert(arguments_.end(), arguments.begin(), arguments.end());
  return *this;
}

TargetCommand& TargetCommand::env(std::string_view name, std::string_view value) {
  for (auto& entry : environment_) {
    if (platform::env_names_equal(entry.first, name)) {
      entry.second = value;
      return *this;
    }
  }
  environment_.emplace_back(name, value);
  return *this;
}

TargetCommand& TargetCommand::stdin_bytes(std::string bytes) {
  stdin_ = std::move(bytes);
  return *this;
}

platform::Error TargetCommand::start_error(platform::Error error) const {
  const std::string& shown = given_program_.empty() ? program_ : given_program_;
  std::string message = "cannot start `" + shown + "`";
  if (from_runner_) {
    message += " (the program of ";
    message += runner_variable();
    message += ')';
  }
  if (!error.message.empty()) message += ": " + error.message;
  // A Windows executable handed to a system that cannot run it itself.
  const std::string_view program(program_);
  if (platform::executable_suffix.empty() && platform::is_exec_format_error(error) &&
      program.size() >= 4 && program.substr(program.size() - 4) == ".exe") {
    message += "; help: start it through a launcher, e.g. ";
    message += runner_variable();
    message += "=wine";
  }
  error.message = std::move(message);
  // The message names the program; the resolved path would only repeat it.
  error.path.clear();
  return error;
}

platform::Result<TargetOutput> TargetCommand::run() const {
  if (keep_homes_asked()) {
    // Before the start, so that a launch that cannot start is shown too.
    platform::Result<std::string> directory = platform::current_directory();
    note_launch(LaunchRecord{program_, arguments_, environment_, stdin_,
                             directory.ok() ? std::move(directory).value() : std::string(".")});
  }
  platform::ProcessSpec spec;
  spec.program = program_;
  spec.arguments = arguments_;
  spec.environment = environment_;
  auto started = platform::spawn_piped(spec);
  if (!started.ok()) return start_error(std::move(started).error());
  platform::ChildProcess child = std::move(started).value();

  platform::Thread writer;
  platform::Thread out_reader;
  platform::Thread err_reader;
  std::shared_ptr<Feed> feed;
  std::shared_ptr<Drain> out;
  std::shared_ptr<Drain> err;
  try {
    if (stdin_) {
      feed = std::make_shared<Feed>(Feed{std::move(child.stdin_pipe), *stdin_});
      writer = start_launch_thread("target-stdin", [feed] {
        // A child that exits or closes its input early is not an error.
        (void)feed->pipe.write_all(feed->bytes);
        feed->pipe.close();
      });
    }
    out = std::make_shared<Drain>(Drain{std::move(child.stdout_pipe), {}});
    err = std::make_shared<Drain>(Drain{std::move(child.stderr_pipe), {}});
    out_reader = start_launch_thread("target-stdout", [out] { out->read_all(); });
    err_reader = start_launch_thread("target-stderr", [err] { err->read_all(); });
  } catch (...) {
    // A launch cut short (a thread that cannot be made, memory gone) still
    // ends as a launch does: the pipes no thread serves are closed, so that
    // the tool sees their ends, and the tool is waited for, so that it has
    // ended before the check goes on to remove its home.
    child.stdin_pipe.close();
    child.stdout_pipe.close();
    child.stderr_pipe.close();
    if (feed && !writer.joinable()) feed->pipe.close();
    if (out && !out_reader.joinable()) out->pipe.close();
    if (err && !err_reader.joinable()) err->pipe.close();
    writer.join();
    (void)child.wait();
    out_reader.join();
    err_reader.join();
    throw;
  }

  if (writer.joinable()) writer.join();
  // Without input bytes the child still sees end of input.
  child.stdin_pipe.close();
  auto exit_code = child.wait();
  if (!exit_code.ok()) return std::move(exit_code).error();

  // A reader whose body ended by an exception has no trustworthy bytes.
  if (out_reader.join()) out->bytes.clear();
  if (err_reader.join()) err->bytes.clear();
  TargetOutput output;
  output.exit_code = *exit_code;
  output.stdout_bytes = std::move(out->bytes);
  output.stderr_bytes = std::move(err->bytes);
  return output;
}

}  // namespace checks
