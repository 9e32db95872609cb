// One launch through the checks' launch layer of a tool that writes a lot
// on both streams, then the decoding the checks do. Its wall time and peak
// memory are set against bench_drain_limit, which takes in the same bytes
// the plainest way.
//
//   bench_large_output [--decode none|view|move] EXPECTED_STDOUT EXPECTED_STDERR PROGRAM [ARG...]
//
// --decode view (the default) decodes both streams from a const output,
// as the checks do; move hands each buffer to the decoder; none stops
// after the launch.
#include <string>
#include <string_view>
#include <vector>

#include "checks/captured_text.h"
#include "checks/target_launch.h"
#include "platform/process_info.h"
#include "platform/program_entry.h"
#include "platform/stdio.h"
#include "util/number.h"
#include "util/utf8.h"

namespace {

enum class Decode { none, view, move };

int usage() {
  (void)platform::write_stderr(
      "usage: bench_large_output [--decode none|view|move] EXPECTED_STDOUT EXPECTED_STDERR "
      "PROGRAM [ARG...]\n");
  return 2;
}

int program(const std::vector<std::string>& arguments) {
  std::size_t first = 1;
  Decode decode = Decode::view;
  if (arguments.size() > 2 && arguments[1] == "--decode") {
    if (arguments[2] == "none") {
      decode = Decode::none;
    } else if (arguments[2] == "move") {
      decode = Decode::move;
    } else if (arguments[2] != "view") {
      return usage();
    }
    first = 3;
  }
  if (arguments.size() < first + 3) return usage();
  const util::NumberResult expected_out = util::parse_number(arguments[first]);
  const util::NumberResult expected_err = util::parse_number(arguments[first + 1]);
  if (!expected_out.ok || !expected_err.ok) return usage();

  checks::TargetCommand command(arguments[first + 2]);
  for (std::size_t i = first + 3; i < arguments.size(); ++i) command.arg(arguments[i]);
  platform::Result<checks::TargetOutput> ran = command.run();
  if (!ran.ok()) {
    (void)platform::write_stderr("bench_large_output: " + ran.error().describe() + "\n");
    return 1;
  }
  std::size_t out_size = 0;
  std::size_t err_size = 0;
  if (decode == Decode::view) {
    const checks::TargetOutput& output = *ran;
    const std::string err_text = util::decode_lossy(output.stderr_bytes.view());
    const std::string out_text = util::decode_lossy(output.stdout_bytes.view());
    out_size = out_text.size();
    err_size = err_text.size();
  } else if (decode == Decode::move) {
    const platform::ByteBuffer err_text = checks::decode_lossy(std::move(ran->stderr_bytes));
    const platform::ByteBuffer out_text = checks::decode_lossy(std::move(ran->stdout_bytes));
    out_size = out_text.size();
    err_size = err_text.size();
  } else {
    out_size = ran->stdout_bytes.size();
    err_size = ran->stderr_bytes.size();
  }
  if (out_size != expected_out.value || err_size != expected_err.value || !ran->success()) {
    (void)platform::write_stderr("bench_large_output: got " + std::to_string(out_size) + " and " +
                                 std::to_string(err_size) + " bytes, " + ran->status_text() + "\n");
    return 1;
  }
  return 0;
}

}  // namespace

INTAKE_PROGRAM_ENTRY(program)
