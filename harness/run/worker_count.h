#pragma once
// How many checks run at the same time, and the stack each worker thread
// gets.

#include <cstddef>
#include <source_location>
#include <string>

#include "harness/options.h"
#include "util/result.h"

namespace harness {

// Why the environment gives no worker count: CHECK_THREADS is not a
// positive integer. The failure text and where it was judged, for `fatal`.
struct WorkerCountError {
  std::string text;
  std::source_location where;
};

// The worker count of a run, or why the environment gives none.
using WorkerCount = util::Result<std::size_t, WorkerCountError>;

// CHECK_THREADS when it is set (a positive number by the number rule, else
// an error), otherwise the logical processor count (1 when the system
// reports none).
WorkerCount default_worker_count();

// `test_threads` when given (CHECK_THREADS is then not read), else
// default_worker_count().
WorkerCount worker_count(const HarnessOptions& options);

// 2 MiB, or the byte count in CHECK_MIN_STACK (read once per process, the
// first time it is asked for; a value that is no number gives the default).
std::size_t worker_stack_size();

}  // namespace harness
