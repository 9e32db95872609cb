// A tool that writes as fast as the pipes take it: COUNT bytes on each of
// standard output and standard error, alternating in 64 KiB pieces of one
// constant buffer. The scriptable fake tool computes every filler byte and
// is slower than its reader; this one leaves the reading side as the only
// cost, so that copies made there show in the wall time.
//
//   bench_producer COUNT
#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

#include "platform/process_info.h"
#include "platform/program_entry.h"
#include "platform/stdio.h"
#include "util/number.h"

namespace {

int program(const std::vector<std::string>& arguments) {
  if (arguments.size() != 2) {
    (void)platform::write_stderr("usage: bench_producer COUNT\n");
    return 2;
  }
  const util::NumberResult count = util::parse_number(arguments[1]);
  if (!count.ok) return 2;
  const std::string piece(std::size_t{64} * 1024, 'x');
  std::uint64_t out_left = count.value;
  std::uint64_t err_left = count.value;
  while (out_left > 0 || err_left > 0) {
    if (out_left > 0) {
      const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(piece.size(), out_left));
      if (!platform::write_stdout(std::string_view(piece).substr(0, n)).ok()) return 1;
      out_left -= n;
    }
    if (err_left > 0) {
      const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(piece.size(), err_left));
      if (!platform::write_stderr(std::string_view(piece).substr(0, n)).ok()) return 1;
      err_left -= n;
    }
  }
  return 0;
}

}  // namespace

INTAKE_PROGRAM_ENTRY(program)
