// Error paths of the launch layer that the system takes only under
// conditions hard to arrange in a test (descriptors running out between two
// pipes, a reader that leaves at one given write, a storm of interrupting
// signals), reached by making one OS call fail through the seam of the
// platform library's test variant.
#include <gtest/gtest.h>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dirent.h>
#include <signal.h>

#include <cerrno>
#endif

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

#include "platform/fs.h"
#include "platform/process.h"
#include "platform/seam/os_call_seam.h"
#include "scratch_dir.h"
#include "tests/support/built_programs.h"
#include "tests/support/fake_jov_output.h"

#if !defined(INTAKE_OS_CALL_SEAM)
#error "these tests need the platform library with the OS-call seam"
#endif

namespace platform {
namespace {

using os_seam::OsCall;

using test_support::fake_jov_path;

// The fake tool as a child that never reads its input, so that a write to
// it meets a reader that has left.
ProcessSpec deaf_fake() {
  ProcessSpec spec;
  spec.program = fake_jov_path();
  spec.environment = {{"FAKE_JOV_READ_STDIN", "none"}};
  return spec;
}

// The process's open descriptors or handles, as the system counts them.
long open_handles() {
#if defined(_WIN32)
  // Asked of each handle value in turn: Wine does not count them.
  long count = 0;
  for (std::uintptr_t value = 4; value <= 4 * 8192; value += 4) {
    DWORD flags = 0;
    // NOLINTNEXTLINE(performance-no-int-to-ptr): a handle is a number here
    if (GetHandleInformation(reinterpret_cast<HANDLE>(value), &flags)) ++count;
  }
  return count;
#else
  DIR* dir = ::opendir("/proc/self/fd");
  if (dir == nullptr) dir = ::opendir("/dev/fd");
  if (dir == nullptr) return -1;
  long count = 0;
  while (::readdir(dir) != nullptr) ++count;
  ::closedir(dir);
  return count;
#endif
}

#if defined(_WIN32)
constexpr int out_of_handles = ERROR_NO_SYSTEM_RESOURCES;
constexpr int reader_gone = ERROR_NO_DATA;
#else
constexpr int out_of_handles = EMFILE;
constexpr int reader_gone = EPIPE;
#endif

class OsCallFailures : public testing::Test {
 protected:
  void TearDown() override { os_seam::reset(); }
};

// A launch makes three pipes, one after the other; whichever of them the
// system refuses, the launch says why in the system's words, starts no
// child, and closes every end it had made before.
TEST_F(OsCallFailures, LaunchWhosePipeCannotBeMadeSaysWhyAndKeepsNoEnd) {
  const ProcessSpec spec = deaf_fake();
  // Warms up what a first launch sets up once for good (the signal set of
  // the children, the C library's own descriptors), so that the counts
  // below see the launch alone.
  {
    Result<ChildProcess> warm = spawn_piped(spec);
    ASSERT_TRUE(warm.ok()) << warm.error().describe();
    ASSERT_TRUE(std::move(warm).value().wait().ok());
  }
  for (const int pipes_made_first : {0, 1, 2}) {
    SCOPED_TRACE("the pipe after " + std::to_string(pipes_made_first) + " made fails");
    const long before = open_handles();
    ASSERT_GT(before, 0);
    os_seam::fail(OsCall::make_pipe, out_of_handles, 1, pipes_made_first);
    Result<ChildProcess> started = spawn_piped(spec);
    EXPECT_EQ(os_seam::failures_left(OsCall::make_pipe), 0);
    ASSERT_FALSE(started.ok());
    const Error& error = started.error();
    EXPECT_EQ(error.code, out_of_handles);
    EXPECT_FALSE(error.message.empty());
    EXPECT_NE(error.describe().find(error.message), std::string::npos) << error.describe();
    EXPECT_EQ(open_handles(), before);
  }
  // And the next launch, with the pipes there again, works.
  os_seam::reset();
  Result<ChildProcess> again = spawn_piped(spec);
  ASSERT_TRUE(again.ok()) << again.error().describe();
  const Result<std::uint32_t> status = std::move(again).value().wait();
  ASSERT_TRUE(status.ok());
  EXPECT_EQ(status.value(), 0U);
}

// A reader that leaves makes the next write fail; the write reports a
// broken pipe and the process lives on. On POSIX the write held SIGPIPE
// back: with no signal raised (as here, or where the system queues none)
// it must not wait for one, and the thread's mask comes back as it was.
TEST_F(OsCallFailures, WriteToAReaderThatLeftIsABrokenPipeAndNothingElse) {
  Result<ChildProcess> started = spawn_piped(deaf_fake());
  ASSERT_TRUE(started.ok()) << started.error().describe();
  ChildProcess child = std::move(started).value();
#if !defined(_WIN32)
  sigset_t mask_before;
  ASSERT_EQ(::pthread_sigmask(SIG_BLOCK, nullptr, &mask_before), 0);
#endif
  os_seam::fail(OsCall::write, reader_gone);
  const Status written = child.stdin_pipe.write_all("never read\n");
  EXPECT_EQ(os_seam::failures_left(OsCall::write), 0);
  ASSERT_FALSE(written.ok());
  EXPECT_EQ(written.error().kind, ErrorKind::broken_pipe) << written.error().describe();
  EXPECT_EQ(written.error().code, reader_gone);
#if !defined(_WIN32)
  sigset_t mask_after;
  ASSERT_EQ(::pthread_sigmask(SIG_BLOCK, nullptr, &mask_after), 0);
  EXPECT_EQ(sigismember(&mask_after, SIGPIPE), sigismember(&mask_before, SIGPIPE));
#endif
  child.stdin_pipe.close();
  EXPECT_TRUE(child.wait().ok());
}

#if !defined(_WIN32)
// Signals arriving faster than the pipe moves bytes: every read and write
// is interrupted many times over, and still every byte arrives once, in
// order, and nothing reports a failure.
TEST_F(OsCallFailures, InterruptedPipeCallsAreMadeAgainUntilDone) {
  const test_support::ScratchDir scratch;
  const std::string record = scratch.file("record.txt");
  std::string input;
  for (std::size_t i = 0; i < 200 * 1024; ++i) input += static_cast<char>('a' + i % 26);
  ProcessSpec spec;
  spec.program = fake_jov_path();
  spec.environment = {{"FAKE_JOV_RECORD", record}, {"FAKE_JOV_STDOUT_BYTES", "300000"}};
  Result<ChildProcess> started = spawn_piped(spec);
  ASSERT_TRUE(started.ok()) << started.error().describe();
  ChildProcess child = std::move(started).value();

  constexpr int storm = 20000;
  os_seam::fail(OsCall::write, EINTR, storm);
  ASSERT_TRUE(child.stdin_pipe.write_all(input).ok());
  EXPECT_EQ(os_seam::failures_left(OsCall::write), 0);
  child.stdin_pipe.close();

  os_seam::fail(OsCall::read, EINTR, storm);
  ByteBuffer out;
  ASSERT_TRUE(child.stdout_pipe.read_to_end(out).ok());
  EXPECT_EQ(os_seam::failures_left(OsCall::read), 0);
  ASSERT_EQ(out.view().size(), 300000U);
  for (std::size_t i = 0; i < out.view().size(); ++i) {
    ASSERT_EQ(out.view()[i], test_support::filler_byte(i)) << "at byte " << i;
  }
  ByteBuffer err;
  ASSERT_TRUE(child.stderr_pipe.read_to_end(err).ok());
  const Result<std::uint32_t> status = child.wait();
  ASSERT_TRUE(status.ok());
  EXPECT_EQ(status.value(), 0U);

  const Result<std::string> recorded = read_file(record);
  ASSERT_TRUE(recorded.ok()) << recorded.error().describe();
  EXPECT_NE(recorded.value().find("stdin " + input + "\n"), std::string::npos);
}
#endif

}  // namespace
}  // namespace platform
