#include "checks/target_lookup.h"

#include <cstddef>

#include "harness/check_contract.h"
#include "platform/env.h"
#include "platform/fs.h"
#include "platform/process.h"
#include "platform/process_info.h"

#ifndef INTAKE_RUNNER_VARIABLE
#error "the build names the launcher wrapper variable"
#endif

namespace checks {
namespace {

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

}  // namespace checks
