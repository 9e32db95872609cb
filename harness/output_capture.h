#pragma once
// Per-thread output capture. While a thread's output is routed into a
// capture buffer, what it prints through std::cout, std::cerr and std::clog,
// and the failure text of a failure raised on it, goes into the buffer
// instead of the process's streams.

#include <initializer_list>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace harness {

// A growable byte buffer shared by a check's thread and the threads it
// starts; every access holds its mutex.
class CaptureBuffer : public std::enable_shared_from_this<CaptureBuffer> {
 public:
  void append(std::string_view bytes);
  // The pieces one after the other, with no other thread's bytes between
  // them, in storage grown once.
  void append(std::initializer_list<std::string_view> pieces);
  // Hands the bytes over and leaves the buffer empty.
  std::string take();

 private:
  std::mutex mutex_;
  std::string bytes_;
};

// Captured bytes as the reports show them: lossy UTF-8, handed out piece
// by piece. Valid bytes, the usual case, come as one piece where they lie,
// without a copy; ill-formed ones, whose text is up to three times as
// long, are decoded a bounded piece at a time, never whole. The bytes must
// outlive the object.
class CapturedText {
 public:
  explicit CapturedText(std::string_view bytes);
  CapturedText(const CapturedText&) = delete;
  CapturedText& operator=(const CapturedText&) = delete;

  // The next piece of the text, valid until the next call; empty at the end.
  std::string_view next();

 private:
  std::string_view rest_;
  bool valid_;
  std::string decoded_;  // the last piece, for ill-formed bytes
};

// Routes the calling thread's printed output into `buffer` (nullptr: stop).
// The routing does not own the buffer: the caller keeps `buffer` (or another
// owner of it) alive until the thread is routed elsewhere or ends.
void route_thread_output(const std::shared_ptr<CaptureBuffer>& buffer) noexcept;
// The calling thread's current routing, if any.
std::shared_ptr<CaptureBuffer> current_thread_route() noexcept;

// Installs the stream buffers behind std::cout, std::cerr and std::clog that
// follow each thread's routing. Idempotent; threads without a route still
// reach the process's streams.
void install_stream_routing();

// Writes to the calling thread's standard error: into its buffer while
// routed, else straight to the process's stream; the pieces as one write.
void print_stderr(std::string_view bytes);
void print_stderr(std::initializer_list<std::string_view> pieces);

// The thread-start hook: threads started through platform::spawn_thread
// inherit the starting thread's route.
void install_thread_start_hook();

}  // namespace harness
