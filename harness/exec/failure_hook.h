#pragma once
// The hook for failures that cannot be caught (std::terminate: an exception
// escaping a noexcept function or a thread, an explicit call). While a
// thread's output is captured, what it printed would otherwise die with the
// process; the hook writes it to standard output first, then a report of the
// failure to standard error, and aborts.

#include <exception>

namespace harness {

// Installs the hook; returns the handler it replaces.
std::terminate_handler install_failure_hook();

// Puts back the handler that install_failure_hook returned.
void restore_failure_hook(std::terminate_handler previous);

}  // namespace harness
