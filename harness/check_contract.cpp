#include "harness/check_contract.h"

#include <mutex>
#include <string>

#include "harness/output_capture.h"
#include "platform/backtrace.h"
#include "platform/env.h"
#include "platform/fs.h"
#include "platform/process_info.h"
#include "platform/thread.h"
#include "util/utf8.h"

namespace harness {
namespace {

enum class BacktraceStyle { off, short_, full };

// Read once per process, the first time a failure needs it. A value that
// is no text is still a value other than "0": a short trace.
BacktraceStyle backtrace_style() {
  static const BacktraceStyle style = [] {
    const auto value = platform::env_raw("CHECK_BACKTRACE");
    if (!value || *value == "0") return BacktraceStyle::off;
    if (*value == "full") return BacktraceStyle::full;
    return BacktraceStyle::short_;
  }();
  return style;
}

// Held while one failure text is written, so that texts of failures raised
// at the same time on different threads do not interleave.
std::mutex& failure_text_mutex() {
  static std::mutex m;
  return m;
}

bool hint_written = false;  // guarded by failure_text_mutex()

constexpr std::size_t short_trace_frames = 24;

// What comes before the message in a failure text.
std::string failure_head(const SourcePosition& where) {
  std::string text = failure_text_header();
  text += "panicked at ";
  text += source_place(where.file, where.line, where.column);
  text += ":\n";
  return text;
}

void append_backtrace(std::string& text, BacktraceStyle style) {
  // Leave out this file's own frames.
  const auto frames = platform::capture_backtrace(3);
  text += "stack backtrace:\n";
  const std::size_t shown =
      style == BacktraceStyle::full ? frames.size() : std::min(frames.size(), short_trace_frames);
  for (std::size_t i = 0; i < shown; ++i) {
    text += std::to_string(i).insert(0, i < 10 ? "   " : (i < 100 ? "  " : " "));
    text += ": ";
    text += frames[i];
    text += '\n';
  }
  if (style == BacktraceStyle::short_) {
    text += "note: this trace is shortened; set `CHECK_BACKTRACE=full` to show every frame.\n";
  }
}

}  // namespace

std::string failure_text_header() {
  const std::string* name = platform::current_thread_name();
  std::string text = "\nthread '";
  text += name != nullptr ? *name : "<unnamed>";
  text += "' (";
  text += std::to_string(platform::current_thread_id());
  text += ") ";
  return text;
}

std::string source_place(std::string_view file, std::size_t line, std::size_t column) {
  std::string text(file);
  text += ':';
  text += std::to_string(line);
  text += ':';
  text += std::to_string(column);
  return text;
}

SourcePosition SourcePosition::from(const std::source_location& where) {
  std::string_view file = where.file_name();
  constexpr std::string_view root = INTAKE_SOURCE_ROOT;
  if (file.substr(0, root.size()) == root) file.remove_prefix(root.size());
  SourcePosition pos;
  pos.file = std::string(file);
  if constexpr (platform::path_separator != '/') {
    for (char& c : pos.file) {
      if (c == '/') c = platform::path_separator;
    }
  }
  pos.line = where.line();
  pos.column = where.column();
  return pos;
}

void write_failure_text(std::string_view message, const SourcePosition& where) {
  const BacktraceStyle style = backtrace_style();
  std::lock_guard lock(failure_text_mutex());
  const std::string head = failure_head(where);
  // The message goes in where it lies: it may hold a tool's whole output.
  std::string tail = "\n";
  if (style == BacktraceStyle::off) {
    if (!hint_written) {
      hint_written = true;
      tail += "note: run with `CHECK_BACKTRACE=1` environment variable to display a backtrace\n";
    }
  } else {
    append_backtrace(tail, style);
  }
  if (current_thread_route() || util::is_valid_utf8(message)) {
    print_stderr({head, message, tail});
    return;
  }
  // A message may quote bytes as they came (a tool's output): straight to
  // standard error it is shown as the reports show it, as lossy UTF-8, a
  // piece at a time.
  print_stderr(head);
  CapturedText text(message);
  for (std::string_view piece = text.next(); !piece.empty(); piece = text.next()) {
    print_stderr(piece);
  }
  print_stderr(tail);
}

void fail(std::string message, std::source_location where) {
  SourcePosition pos = SourcePosition::from(where);
  write_failure_text(message, pos);
  throw CheckFailure(std::move(message), std::move(pos));
}

std::string unexpected_error_message(std::string_view diagnostic) {
  std::string m = "an operation that had to succeed returned an error: ";
  m += diagnostic;
  return m;
}

void fail_unexpected(std::string_view diagnostic, std::source_location where) {
  fail(unexpected_error_message(diagnostic), where);
}

void fail_unexpected(const platform::Error& error, std::source_location where) {
  fail(unexpected_error_message(error.describe()), where);
}

void fail_with_context(std::string_view context, const platform::Error& error,
                       std::source_location where) {
  std::string m(context);
  m += ": ";
  m += error.describe();
  fail(std::move(m), where);
}

void fatal(std::string_view message, std::source_location where) {
  write_failure_text(message, SourcePosition::from(where));
  platform::exit_now(101);
}

}  // namespace harness
