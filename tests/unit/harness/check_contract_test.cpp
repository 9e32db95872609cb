#include "harness/check_contract.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <regex>
#include <string>
#include <thread>

#include "harness/output_capture.h"
#include "platform/fs.h"
#include "platform/process.h"
#include "platform/thread.h"
#include "tests/support/built_programs.h"

namespace harness {
namespace {

// Runs `body` on a thread called `name` with its output captured.
std::string captured_on_thread(const std::string& name, std::function<void()> body) {
  // The lambda below captures `buffer` and `body` by reference, so the join has to come before
  // this function returns.
  auto buffer = std::make_shared<CaptureBuffer>();
  auto thread = platform::spawn_thread(name, std::size_t{1} << 20, [&] {
    route_thread_output(buffer);
    body();
    // Reached only when `body` returns normally, so a body has to catch the failures it raises
    // itself.
    route_thread_output(nullptr);
  });
  // ASSERT_TRUE needs a void function, so a failed spawn is recorded here and the join is guarded
  // by hand. The body has not run in that case.
  EXPECT_TRUE(thread.ok());
  if (thread.ok()) thread->join();
  return buffer->take();
}

TEST(CheckFailure, WritesTheFailureTextBeforeItPropagates) {
  SourcePosition raised_at;
  const std::string text = captured_on_thread("stdin_body_accepted", [&] {
    try {
      // The line break inside the message checks that a message of several lines is kept whole,
      // both in the exception and in the written text.
      fail("expected success; status=ExitStatus(ExitStatus(2))\nsecond line");
    } catch (const CheckFailure& failure) {
      raised_at = failure.where();
      EXPECT_EQ(failure.message(),
                "expected success; status=ExitStatus(ExitStatus(2))\nsecond line");
    }
  });
  // The position is expected as a path from the `tests` directory with the platform's separator,
  // not as an absolute path.
  const std::string file = std::string("tests") + platform::path_separator + "unit" +
                           platform::path_separator + "harness" + platform::path_separator +
                           "check_contract_test.cpp";
  EXPECT_EQ(raised_at.file, file);
  // No line number is fixed here: the exception's line and column are compared with the printed
  // ones below, so code can move freely.
  EXPECT_GT(raised_at.line, 0u);
  EXPECT_GT(raised_at.column, 0u);
  const std::string head = "\nthread 'stdin_body_accepted' (";
  ASSERT_EQ(text.substr(0, head.size()), head) << text;
  // The hint is optional because an earlier test in the same process may already have used it up.
  // The file part excludes colons so that it stops before the line number.
  const std::regex shape(
      "\nthread 'stdin_body_accepted' \\([0-9]+\\) panicked at ([^:]+):([0-9]+):([0-9]+):\n"
      "expected success; status=ExitStatus\\(ExitStatus\\(2\\)\\)\nsecond line\n"
      "(note: run with `CHECK_BACKTRACE=1` environment variable to display a backtrace\n)?");
  std::smatch m;
  ASSERT_TRUE(std::regex_match(text, m, shape)) << text;
  EXPECT_EQ(m[1].str(), file);
  EXPECT_EQ(m[2].str(), std::to_string(raised_at.line));
  EXPECT_EQ(m[3].str(), std::to_string(raised_at.column));
}

TEST(FailureTextHeader, NamesTheCallingThreadAndItsSystemId) {
  struct Seen {
    std::string header;
    std::string expected_id;
  };
  // Header and id are read in one call on the same thread; an id taken by the test's own thread
  // would not match.
  const auto seen_here = [] {
    return Seen{failure_text_header(), std::to_string(platform::current_thread_id())};
  };
  Seen named;
  auto thread = platform::spawn_thread("stdin_body_accepted", std::size_t{1} << 20,
                                       [&] { named = seen_here(); });
  ASSERT_TRUE(thread.ok());
  thread->join();
  EXPECT_EQ(named.header, "\nthread 'stdin_body_accepted' (" + named.expected_id + ") ");

  // A thread the harness did not start has no name of its own.
  Seen unnamed;
  // The temporary thread is joined within the statement, so `unnamed` is complete before it is
  // read.
  std::thread([&] { unnamed = seen_here(); }).join();
  EXPECT_EQ(unnamed.header, "\nthread '<unnamed>' (" + unnamed.expected_id + ") ");
}

TEST(CheckFailure, UnexpectedErrorsAndContextsRenderTheDiagnostic) {
  const platform::Error error =
      platform::make_error(platform::ErrorKind::not_found, "no such tool", "/nowhere/jov");
  std::string unexpected;
  std::string context;
  // The returned text is dropped on purpose: this test looks at the exceptions' messages, and the
  // capture keeps their output out of the test log.
  captured_on_thread("renders", [&] {
    try {
      fail_unexpected(error);
    } catch (const CheckFailure& failure) {
      unexpected = failure.message();
    }
    try {
      fail_with_context("spawn jov", error);
    } catch (const CheckFailure& failure) {
      context = failure.message();
    }
  });
  // This comparison ties the message to its formatter only; the next one pins the error's kind,
  // text and path inside it.
  EXPECT_EQ(unexpected, unexpected_error_message(error.describe()));
  EXPECT_NE(unexpected.find("not found: no such tool; path: /nowhere/jov"), std::string::npos);
  EXPECT_EQ(context, "spawn jov: not found: no such tool; path: /nowhere/jov");
}

TEST(CheckFailure, ExpectOkRaisesAtTheCallersStatement) {
  std::size_t line = 0;
  captured_on_thread("expect_ok", [&] {
    try {
      // This must stay directly above the `expect_ok` call, since the expected line is computed as
      // the one that follows.
      line = __LINE__ + 1;
      (void)expect_ok(platform::Result<int>(platform::make_error(platform::ErrorKind::other, "x")));
    } catch (const CheckFailure& failure) {
      EXPECT_EQ(failure.where().line, line);
    }
  });
  EXPECT_NE(line, 0u);
}

// What the failure probe (a fresh process) gave back, raising `failures`
// failures with CHECK_BACKTRACE set to `backtrace`.
struct ProbeRun {
  std::uint32_t status = 0;
  std::string err;
};

void run_failure_probe(const std::string& failures, const std::string& backtrace, ProbeRun& ran) {
  platform::ProcessSpec spec;
  spec.program = test_support::fixture_path("failure_probe");
  spec.arguments = {failures};
  spec.environment = {{"CHECK_BACKTRACE", backtrace}};
  auto child = platform::spawn_piped(spec);
  ASSERT_TRUE(child.ok()) << child.error().describe();
  child->stdin_pipe.close();
  std::string out;
  ASSERT_TRUE(child->stdout_pipe.read_to_end(out).ok());
  ASSERT_TRUE(child->stderr_pipe.read_to_end(ran.err).ok());
  auto code = child->wait();
  ASSERT_TRUE(code.ok());
  ran.status = *code;
}

// Only the first failure of a process carries the backtrace hint.
TEST(CheckFailure, OnlyTheFirstFailureOfAProcessCarriesTheHint) {
  ProbeRun ran;
  ASSERT_NO_FATAL_FAILURE(run_failure_probe("2", "0", ran));
  EXPECT_EQ(ran.status, 0u);
  const std::string& err = ran.err;
  const std::string hint =
      "note: run with `CHECK_BACKTRACE=1` environment variable to display a backtrace\n";
  const auto first = err.find("failure number 1\n");
  const auto second = err.find("failure number 2\n");
  ASSERT_NE(first, std::string::npos) << err;
  ASSERT_NE(second, std::string::npos) << err;
  EXPECT_EQ(err.find(hint), first + std::string("failure number 1\n").size()) << err;
  EXPECT_EQ(err.find(hint, second), std::string::npos) << err;
  EXPECT_NE(err.find("thread 'probe_2' ("), std::string::npos) << err;
}

TEST(CheckFailure, ShortAndFullTracesAreHeadedAndNoted) {
#ifdef _WIN32
  const std::string not_text = "\xED\xA0\x80";  // an unpaired surrogate
#else
  const std::string not_text = "\xFF";
#endif
  // Every value but "0" and "full" asks for a short trace, also the empty
  // one and one that is no text.
  for (const std::string& style :
       {std::string("1"), std::string("full"), std::string(), std::string("short"), not_text}) {
    ProbeRun ran;
    ASSERT_NO_FATAL_FAILURE(run_failure_probe("1", style, ran));
    const std::string& err = ran.err;
    EXPECT_NE(err.find("failure number 1\nstack backtrace:\n"), std::string::npos) << err;
    EXPECT_EQ(err.find("note: run with"), std::string::npos) << err;
    const bool noted = err.find("`CHECK_BACKTRACE=full`") != std::string::npos;
    EXPECT_EQ(noted, style != "full") << err;
  }
}

}  // namespace
}  // namespace harness
