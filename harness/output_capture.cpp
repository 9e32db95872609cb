#include "harness/output_capture.h"

#include <iostream>
#include <streambuf>

#include "platform/stdio.h"
#include "platform/thread.h"

namespace harness {
namespace {

thread_local std::shared_ptr<CaptureBuffer> thread_route;

// Sits behind a standard stream: a routed thread's bytes go into its
// capture buffer, everyone else's to the stream's original buffer.
class RoutingStreambuf final : public std::streambuf {
 public:
  explicit RoutingStreambuf(std::streambuf* original) : original_(original) {}

 protected:
  int_type overflow(int_type ch) override {
    if (traits_type::eq_int_type(ch, traits_type::eof())) return traits_type::not_eof(ch);
    const char c = traits_type::to_char_type(ch);
    if (thread_route) {
      thread_route->append(std::string_view(&c, 1));
      return ch;
    }
    return original_->sputc(c);
  }

  std::streamsize xsputn(const char* s, std::streamsize n) override {
    if (thread_route) {
      thread_route->append(std::string_view(s, static_cast<std::size_t>(n)));
      return n;
    }
    return original_->sputn(s, n);
  }

  int sync() override { return thread_route ? 0 : original_->pubsync(); }

 private:
  std::streambuf* original_;
};

}  // namespace

void CaptureBuffer::append(std::string_view bytes) {
  std::lock_guard lock(mutex_);
  bytes_.append(bytes);
}

std::string CaptureBuffer::contents() const {
  std::lock_guard lock(mutex_);
  return bytes_;
}

std::string CaptureBuffer::take() {
  std::lock_guard lock(mutex_);
  return std::move(bytes_);
}

void route_thread_output(std::shared_ptr<CaptureBuffer> buffer) { thread_route = std::move(buffer); }

std::shared_ptr<CaptureBuffer> current_thread_route() { return thread_route; }

void install_stream_routing() {
  static const bool installed = [] {
    static RoutingStreambuf out(std::cout.rdbuf());
    static RoutingStreambuf err(std::cerr.rdbuf());
    static RoutingStreambuf log(std::clog.rdbuf());
    std::cout.rdbuf(&out);
    std::cerr.rdbuf(&err);
    std::clog.rdbuf(&log);
    return true;
  }();
  (void)installed;
}

void print_stdout(std::string_view bytes) {
  if (thread_route) {
    thread_route->append(bytes);
    return;
  }
  (void)platform::write_stdout(bytes);
}

void print_stderr(std::string_view bytes) {
  if (thread_route) {
    thread_route->append(bytes);
    return;
  }
  (void)platform::write_stderr(bytes);
}

void install_thread_start_hook() {
  platform::set_thread_start_hook([]() -> std::function<void()> {
    auto route = current_thread_route();
    if (!route) return {};
    return [route] { route_thread_output(route); };
  });
}

}  // namespace harness
