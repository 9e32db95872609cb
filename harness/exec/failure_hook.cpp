#include "harness/exec/failure_hook.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

#include "harness/check_contract.h"
#include "harness/exec/failure_payload.h"
#include "harness/output_capture.h"
#include "platform/stdio.h"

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

  std::string report = failure_text_header();
  report += "terminated:\n";
  report += failure_detail();
  report += '\n';
  (void)platform::write_stderr(report);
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
