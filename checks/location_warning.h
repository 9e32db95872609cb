#pragma once
// The warning for a location variable that was plainly meant for the one
// the checker reads: without it, a misspelt name in a CI job silently
// checks whichever tool the default lookup finds, and the run can pass.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace checks {

// The names in `env` (as the platform lists it) that were meant for the
// location variable of `name`, in the environment's order: the variable
// itself in other letter case, and every other name that begins with
// CHECK_TOOL in any letter case. Empty when the variable itself is set.
std::vector<std::string> misspelt_location_variables(
    std::string_view name, const std::vector<std::pair<std::string, std::string>>& env);

// The one-line warning (line break included) for those names: that they
// are not read, the variable that is, and the tool the default lookup
// found instead (`found`), or that it found none.
std::string misspelt_location_warning(std::string_view name,
                                      const std::vector<std::string>& misspelt,
                                      const std::optional<std::string>& found);

// Writes that warning to standard error when the process environment
// holds such a name; before a run, once.
void warn_of_misspelt_location_variables(std::string_view name);

}  // namespace checks
