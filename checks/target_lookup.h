#pragma once
// Finding the executable of the tool under check: the target location
// variable, the candidates beside the checker, the launcher wrapper, and
// what makes a found file one that cannot be started.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "checks/target_launch.h"

namespace checks {

// The prefix of the variables through which the build hands the paths of
// built executables to integration checks: CHECK_TOOL_EXE_jov for jov.
inline constexpr std::string_view target_location_prefix = "CHECK_TOOL_EXE_";

// The name of the launcher wrapper variable of this build's target, e.g.
// CHECK_TARGET_X86_64_LINUX_GNU_RUNNER.
std::string_view runner_variable() noexcept;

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

}  // namespace checks
