// The harness on its own, with a synthetic registry of trivial checks that
// pass at once, so that a run measures nothing but the harness: selection,
// one thread per check, capture, results, the report and the tally.
//
//   BENCH_CHECK_COUNT=10000 bench_many_checks [HARNESS OPTIONS...]
//
// The count defaults to 10,000; the options are the harness's own. With
// BENCH_REPORT_PEAK set, a run that passes ends with "peak resident: N kB"
// on standard error, where the system tells it (Linux): a parent cannot
// measure it from outside when it is itself large, as a child inherits the
// high-water mark of the process it was forked from.
#include <fstream>
#include <string>
#include <vector>

#include "harness/check_contract.h"
#include "harness/run_control.h"
#include "platform/env.h"
#include "platform/process_info.h"
#include "platform/program_entry.h"
#include "platform/stdio.h"
#include "util/number.h"

namespace {

harness::CheckResult trivial_check() {
  return harness::CheckResult::success();
}

void report_peak() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) != 0) continue;
    const std::size_t digits = line.find_first_of("0123456789");
    if (digits == std::string::npos) return;
    (void)platform::write_stderr("peak resident: " + line.substr(digits) + "\n");
    return;
  }
}

int program(const std::vector<std::string>& arguments) {
  std::size_t count = 10000;
  if (auto text = platform::env_text("BENCH_CHECK_COUNT")) {
    const util::NumberResult n = util::parse_number(*text);
    if (!n.ok) {
      (void)platform::write_stderr("bench_many_checks: BENCH_CHECK_COUNT is not a number\n");
      return 2;
    }
    count = static_cast<std::size_t>(n.value);
  }
  // Zero-padded, so that registry order is also byte order, as in a real
  // registry.
  std::vector<std::string> names;
  names.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    std::string digits = std::to_string(i);
    if (digits.size() < 6) digits.insert(0, 6 - digits.size(), '0');
    names.push_back("synthetic::check_" + digits);
  }
  std::vector<harness::CheckEntry> entries;
  entries.reserve(count);
  for (const std::string& name : names) {
    harness::CheckEntry entry;
    entry.name = name;
    entry.source_path = "bench/many_checks.cpp";
    entry.start_line = 21;
    entry.start_col = 22;
    entry.end_line = 21;
    entry.end_col = 35;
    entry.kind = harness::CheckKind::unit;
    entry.body = &trivial_check;
    entries.push_back(entry);
  }
  if (const int status = harness::harness_main(entries, arguments); status != 0) return status;
  if (platform::env_present("BENCH_REPORT_PEAK")) report_peak();
  return 0;
}

}  // namespace

INTAKE_PROGRAM_ENTRY(program)
