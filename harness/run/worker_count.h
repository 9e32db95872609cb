#pragma once
// How many checks run at the same time.

#include <cstddef>

#include "harness/options.h"

namespace harness {

// CHECK_THREADS when it is set (a positive number by the number rule, else
// the process ends through `fatal`), otherwise the logical processor count
// (1 when the system reports none).
std::size_t default_worker_count();

// `test_threads` when given, else default_worker_count().
std::size_t worker_count(const HarnessOptions& options);

}  // namespace harness
