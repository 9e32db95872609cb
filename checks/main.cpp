// The program entry: hands the registered checks and the command line to
// the harness, which parses its options and lists or runs the checks.

#include <string>
#include <vector>

#include "checks/isolated_home.h"
#include "checks/location_warning.h"
#include "checks/registry.h"
#include "harness/check_contract.h"
#include "harness/run_control.h"
#include "platform/process_info.h"
#include "platform/program_entry.h"

namespace {

int run_program(const std::vector<std::string>& arguments) {
  std::vector<harness::CheckEntry> entries;
  checks::remove_homes_in_background();
  entries.reserve(checks::check_registry.size());
  for (const harness::CheckEntry* entry : checks::check_registry) entries.push_back(*entry);
  return harness::harness_main(entries, arguments,
                               [] { checks::warn_of_misspelt_location_variables("jov"); });
}

}  // namespace

INTAKE_PROGRAM_ENTRY(run_program)
