#include "checks/target_launch.h"

#include <cstddef>
#include <functional>
#include <memory>

#include "checks/repeat_launch.h"
#include "checks/target_lookup.h"
#include "harness/check_contract.h"
#include "platform/env.h"
#include "platform/fs.h"
#include "platform/process.h"
#include "platform/thread.h"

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

}  // namespace

std::string render_exit_status(std::uint32_t exit_code) {
  return "ExitStatus(ExitStatus(" + std::to_string(exit_code) + "))";
}

std::string TargetOutput::status_text() const {
  return render_exit_status(exit_code);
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
