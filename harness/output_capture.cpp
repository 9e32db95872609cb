#include "harness/output_capture.h"

#include <cstdio>
#include <iostream>
#include <streambuf>
#include <utility>

#include "platform/stdio.h"
#include "platform/thread.h"
#include "util/utf8.h"

namespace harness {
namespace {

// A plain pointer, not an owner: a thread-local object with a destructor is
// registered for destruction at each thread's first use, and when memory
// has run out that registration ends the process on the spot, with the
// homes of the other checks still there. Whoever routes a thread keeps
// the buffer alive (see route_thread_output).
thread_local CaptureBuffer* thread_route = nullptr;

// Sits behind a standard stream: a routed thread's bytes go into its
// capture buffer, everyone else's straight to the process's stream. Nothing
// is held back in a buffer of its own, so that uncaptured check output
// appears at once and in order with the report, also when standard output
// is a pipe.
class RoutingStreambuf final : public std::streambuf {
 public:
  using Writer = platform::Status (*)(std::string_view);
  explicit RoutingStreambuf(Writer write) : write_(write) {}

 protected:
  int_type overflow(int_type ch) override {
    if (traits_type::eq_int_type(ch, traits_type::eof())) return traits_type::not_eof(ch);
    const char c = traits_type::to_char_type(ch);
    put(std::string_view(&c, 1));
    return ch;
  }

  std::streamsize xsputn(const char* s, std::streamsize n) override {
    put(std::string_view(s, static_cast<std::size_t>(n)));
    return n;
  }

  int sync() override { return 0; }

 private:
  void put(std::string_view bytes) {
    if (thread_route) {
      thread_route->append(bytes);
      return;
    }
    // A failed write must not set the stream's error state: that state is
    // shared by every thread, and would silence the captured output of all
    // checks from then on. A reader that went away is not the check's fault.
    (void)write_(bytes);
  }

  Writer write_;
};

}  // namespace

void CaptureBuffer::append(std::string_view bytes) {
  std::lock_guard lock(mutex_);
  bytes_.append(bytes);
}

void CaptureBuffer::append(std::initializer_list<std::string_view> pieces) {
  std::size_t size = 0;
  for (std::string_view piece : pieces) size += piece.size();
  std::lock_guard lock(mutex_);
  bytes_.reserve(bytes_.size() + size);
  for (std::string_view piece : pieces) bytes_.append(piece);
}

std::string CaptureBuffer::take() {
  std::lock_guard lock(mutex_);
  return std::exchange(bytes_, {});
}

CapturedText::CapturedText(std::string_view bytes)
    : rest_(bytes), valid_(util::is_valid_utf8(bytes)) {}

std::string_view CapturedText::next() {
  if (valid_) return std::exchange(rest_, {});
  constexpr std::size_t piece = std::size_t{64} << 10;
  const std::string_view bytes = rest_.substr(0, util::lossy_piece_length(rest_, piece));
  rest_.remove_prefix(bytes.size());
  decoded_ = util::decode_lossy(bytes);
  return decoded_;
}

void route_thread_output(const std::shared_ptr<CaptureBuffer>& buffer) noexcept {
  thread_route = buffer.get();
}

std::shared_ptr<CaptureBuffer> current_thread_route() noexcept {
  return thread_route != nullptr ? thread_route->weak_from_this().lock() : nullptr;
}

void install_stream_routing() {
  static const bool installed = [] {
    std::cout.flush();
    std::fflush(nullptr);
    // Never destroyed: the standard streams flush themselves at exit, after
    // every static of ours is gone, and must still find a live buffer.
    std::cout.rdbuf(new RoutingStreambuf(&platform::write_stdout));
    std::cerr.rdbuf(new RoutingStreambuf(&platform::write_stderr));
    std::clog.rdbuf(new RoutingStreambuf(&platform::write_stderr));
    return true;
  }();
  (void)installed;
}

void print_stderr(std::string_view bytes) {
  if (thread_route) {
    thread_route->append(bytes);
    return;
  }
  (void)platform::write_stderr(bytes);
}

void print_stderr(std::initializer_list<std::string_view> pieces) {
  if (thread_route) {
    thread_route->append(pieces);
    return;
  }
  std::string bytes;
  for (std::string_view piece : pieces) bytes += piece;
  (void)platform::write_stderr(bytes);
}

void install_thread_start_hook() {
  platform::set_thread_start_hook([]() -> std::function<void()> {
    auto route = current_thread_route();
    if (!route) return {};
    // The callable lives as long as the new thread does, and holds the
    // buffer for it.
    return [route] { route_thread_output(route); };
  });
}

}  // namespace harness
