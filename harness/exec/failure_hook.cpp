#include "harness/exec/failure_hook.h"

#include <array>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

#include "harness/check_contract.h"
#include "harness/exec/failure_payload.h"
#include "harness/output_capture.h"
#include "platform/process_info.h"
#include "platform/stdio.h"
#include "platform/thread.h"

namespace harness {
namespace {

thread_local bool handling = false;

// Held from the first uncatchable failure until the process aborts, so that
// a second thread failing at the same moment cannot interleave its bytes.
std::mutex& report_mutex() {
  static std::mutex m;
  return m;
}

std::string failure_detail() {
  if (!std::current_exception()) return "std::terminate was called";
  try {
    throw;
  } catch (const std::exception& e) {
    const std::string type = current_exception_type_name();
    return (type.empty() ? std::string("exception") : "`" + type + "`") + ": " + e.what();
  } catch (...) {
    const std::string type = current_exception_type_name();
    return type.empty() ? std::string("an exception of unknown type")
                        : "an exception of type `" + type + "`";
  }
}

// The report's first line and what is known for certain, in pieces that
// need no memory of their own (a write that fails may still want some).
void write_report_without_memory() {
  const std::string* name = platform::current_thread_name();
  std::array<char, 24> id{};
  const auto written =
      std::to_chars(id.data(), id.data() + id.size(), platform::current_thread_id());
  (void)platform::write_stderr("\nthread '");
  (void)platform::write_stderr(name != nullptr ? std::string_view(*name) : "<unnamed>");
  (void)platform::write_stderr("' (");
  (void)platform::write_stderr(
      std::string_view(id.data(), static_cast<std::size_t>(written.ptr - id.data())));
  (void)platform::write_stderr(") terminated:\nout of memory while reporting the failure\n");
}

[[noreturn]] void on_terminate() noexcept {
  if (handling) std::abort();  // failed inside the hook itself
  handling = true;
  report_mutex().lock();  // never released: the process ends here

  // Taken away first, so that nothing below lands in the buffer.
  const std::shared_ptr<CaptureBuffer> buffer = current_thread_route();
  route_thread_output(nullptr);
  std::fflush(nullptr);
  if (buffer) {
    (void)platform::write_stdout(buffer->take());
  }

  try {
    std::string report = failure_text_header();
    report += "terminated:\n";
    report += failure_detail();
    report += '\n';
    (void)platform::write_stderr(report);
  } catch (...) {
    // Out of memory: the report cannot be made, but the abort must not
    // come without a word.
    try {
      write_report_without_memory();
    } catch (...) {
      // Standard error is beyond reach: nothing is left to tell it.
    }
  }
  // What the run made (its homes) must not outlive it, abort or not.
  platform::run_exit_hooks_before_abort();
  std::abort();
}

}  // namespace

std::terminate_handler install_failure_hook() {
  return std::set_terminate(&on_terminate);
}

void restore_failure_hook(std::terminate_handler previous) {
  std::set_terminate(previous);
}

}  // namespace harness
