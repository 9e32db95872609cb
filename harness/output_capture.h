#pragma once
// Per-thread output capture. While a thread's output is routed into a
// capture buffer, what it prints through std::cout, std::cerr and std::clog,
// and the failure text of a failure raised on it, goes into the buffer
// instead of the process's streams.

#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace harness {

// A growable byte buffer shared by a check's thread and the threads it
// starts; every access holds its mutex.
class CaptureBuffer {
 public:
  void append(std::string_view bytes);
  // A copy of the bytes, also after a thread that shared the buffer failed
  // while holding the lock.
  std::string contents() const;
  std::string take();

 private:
  mutable std::mutex mutex_;
  std::string bytes_;
};

// Routes the calling thread's printed output into `buffer` (nullptr: stop).
void route_thread_output(std::shared_ptr<CaptureBuffer> buffer);
// The calling thread's current routing, if any.
std::shared_ptr<CaptureBuffer> current_thread_route();

// Installs the stream buffers behind std::cout, std::cerr and std::clog that
// follow each thread's routing. Idempotent; threads without a route still
// reach the process's streams.
void install_stream_routing();

// Writes to the calling thread's standard output / error: into its buffer
// while routed, else straight to the process's stream.
void print_stdout(std::string_view bytes);
void print_stderr(std::string_view bytes);

// The thread-start hook: threads started through platform::spawn_thread
// inherit the starting thread's route.
void install_thread_start_hook();

}  // namespace harness
