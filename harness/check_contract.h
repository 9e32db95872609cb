#pragma once
// The contract between a check and the harness: the registered entry, what
// a body returns, how a body fails, and the failure text that a failure
// writes.

#include <cstddef>
#include <exception>
#include <optional>
#include <source_location>
#include <string>
#include <string_view>

#include "platform/error.h"

namespace harness {

enum class CheckKind { unit, integration, doc, unknown };

// Whether a check passes by failing.
struct FailureExpectation {
  enum class Mode { none, any, with_text };
  Mode mode = Mode::none;
  std::string_view text;  // with_text only: the failure message must contain it

  static constexpr FailureExpectation none() { return {}; }
  static constexpr FailureExpectation any() { return {Mode::any, {}}; }
  static constexpr FailureExpectation with(std::string_view t) { return {Mode::with_text, t}; }
};

// What a body returns: success, or a failure with a text.
struct CheckResult {
  bool passed = true;
  std::string message;

  static CheckResult success() { return {}; }
  static CheckResult failure(std::string text) { return {false, std::move(text)}; }
};

class Bencher;

using CheckBody = CheckResult (*)();
using BenchBody = CheckResult (*)(Bencher&);

// One registered check. Entries are immutable and live in static storage.
struct CheckEntry {
  std::string_view name;
  bool ignore = false;
  std::optional<std::string_view> ignore_message;
  std::string_view source_path;  // relative to the project root, platform separators
  std::size_t start_line = 0;
  std::size_t start_col = 0;
  std::size_t end_line = 0;
  std::size_t end_col = 0;
  FailureExpectation expected_failure;
  bool expect_build_failure = false;
  bool build_only = false;
  CheckKind kind = CheckKind::unknown;
  CheckBody body = nullptr;        // a check: runs once
  BenchBody bench_body = nullptr;  // a benchmark: takes a measuring context

  bool is_benchmark() const noexcept { return bench_body != nullptr; }
};

// Where a failure was raised: the file relative to the project root, in the
// form of `source_path`, and the 1-based line and column.
struct SourcePosition {
  std::string file;
  std::size_t line = 0;
  std::size_t column = 0;

  static SourcePosition from(const std::source_location& where);
};

// "<file>:<line>:<column>", the way failure texts name a place in a source.
std::string source_place(std::string_view file, std::size_t line, std::size_t column);

// What a body raises to fail. Raising it abandons the body; the failure
// text has already been written by then.
class CheckFailure : public std::exception {
 public:
  CheckFailure(std::string message, SourcePosition where)
      : message_(std::move(message)), where_(std::move(where)) {}
  const char* what() const noexcept override { return message_.c_str(); }
  const std::string& message() const noexcept { return message_; }
  // Hands the message over, for the one who handles the failure.
  std::string take_message() noexcept { return std::move(message_); }
  const SourcePosition& where() const noexcept { return where_; }

 private:
  std::string message_;
  SourcePosition where_;
};

// How every failure text of the calling thread starts: a blank line and the
// thread, as "\nthread '<name>' (<id>) " ("<unnamed>" for a thread without
// a name); what befell it follows ("panicked at ...", "terminated:").
std::string failure_text_header();

// Writes the failure text for `message` raised at `where` on the calling
// thread (to its capture buffer while routed, else to standard error, the
// message there as lossy UTF-8, as the reports show captured output).
void write_failure_text(std::string_view message, const SourcePosition& where);

// Raises a CheckFailure with `message`, writing its failure text first.
[[noreturn]] void fail(std::string message,
                       std::source_location where = std::source_location::current());

// The message of an unexpected-error failure: a setup step that must
// succeed returned an error.
std::string unexpected_error_message(std::string_view diagnostic);

// Raises the unexpected-error failure for an error's diagnostic rendering.
[[noreturn]] void fail_unexpected(std::string_view diagnostic,
                                  std::source_location where = std::source_location::current());
[[noreturn]] void fail_unexpected(const platform::Error& error,
                                  std::source_location where = std::source_location::current());

// Raises a failure whose message is `context`, ": " and the diagnostic.
[[noreturn]] void fail_with_context(std::string_view context, const platform::Error& error,
                                    std::source_location where = std::source_location::current());

// A failure raised on the main thread outside any check (a bad setting, a
// thread that cannot be made): writes the failure text of the calling thread
// to standard error and ends the process with status 101.
[[noreturn]] void fatal(std::string_view message,
                        std::source_location where = std::source_location::current());

}  // namespace harness

namespace harness {

// The value of a setup step that must succeed, or its unexpected-error
// failure raised at the caller's statement.
template <class T>
T expect_ok(platform::Result<T>&& result,
            std::source_location where = std::source_location::current()) {
  if (!result.ok()) fail_unexpected(result.error(), where);
  return std::move(result).value();
}

inline void expect_ok(platform::Status&& status,
                      std::source_location where = std::source_location::current()) {
  if (!status.ok()) fail_unexpected(status.error(), where);
}

}  // namespace harness
