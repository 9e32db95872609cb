#include "platform/process.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "platform/fs.h"
#include "tests/support/built_programs.h"
#include "tests/support/fake_jov_output.h"

namespace platform {
namespace {

using test_support::fake_jov_path;
using test_support::filler;

constexpr std::size_t MiB = std::size_t{1} << 20;

const std::size_t reading_sizes[] = {0,       1,           64 * 1024 + 1, MiB - 1,     MiB,
                                     MiB + 1, 3 * MiB + 5, 17 * MiB,      21 * MiB + 7};

ChildProcess start_writer(std::size_t out_size, std::size_t err_size) {
  ProcessSpec spec;
  spec.program = fake_jov_path();
  spec.environment = {{"FAKE_JOV_READ_STDIN", "none"},
                      {"FAKE_JOV_STDOUT_BYTES", std::to_string(out_size)},
                      {"FAKE_JOV_STDERR_BYTES", std::to_string(err_size)}};
  Result<ChildProcess> started = spawn_piped(spec);
  EXPECT_TRUE(started.ok()) << started.error().describe();
  if (!started.ok()) return {};
  ChildProcess child = std::move(started).value();
  child.stdin_pipe.close();
  return child;
}

std::string_view view_of(const std::string& bytes) {
  return bytes;
}
std::string_view view_of(const ByteBuffer& bytes) {
  return bytes.view();
}
void put(std::string& bytes, std::string_view more) {
  bytes += more;
}
void put(ByteBuffer& bytes, std::string_view more) {
  ASSERT_TRUE(bytes.append(more).ok());
}

// Both streams read at once into `Bytes`, each whole and in order, at the
// sizes where reading changes its way of keeping the bytes: within the
// first buffer, around the point where a large stream moves into its own
// growing storage, across several growths of it, and at exact multiples of
// the pieces it is handed over in.
template <typename Bytes>
void expect_every_byte_in_order_at_every_size() {
  for (const std::size_t size : reading_sizes) {
    SCOPED_TRACE("stdout " + std::to_string(size) + " bytes, stderr " +
                 std::to_string(size / 2 + 3) + " bytes");
    ChildProcess child = start_writer(size, size / 2 + 3);
    ASSERT_TRUE(child.stdout_pipe.is_open());

    // The caller's own bytes stay in front of what is read.
    Bytes out;
    put(out, "kept:");
    Bytes err;
    Status out_status;
    Status err_status;
    std::thread out_reader([&] { out_status = child.stdout_pipe.read_to_end(out); });
    err_status = child.stderr_pipe.read_to_end(err);
    out_reader.join();
    Result<std::uint32_t> code = child.wait();

    ASSERT_TRUE(out_status.ok()) << out_status.error().describe();
    ASSERT_TRUE(err_status.ok()) << err_status.error().describe();
    ASSERT_TRUE(code.ok());
    EXPECT_EQ(*code, 0u);
    ASSERT_EQ(view_of(out).size(), size + 5);
    ASSERT_EQ(view_of(err).size(), size / 2 + 3);
    EXPECT_TRUE(view_of(out) == "kept:" + filler(size));
    EXPECT_TRUE(view_of(err) == filler(size / 2 + 3));
  }
}

// Into a string: read into a buffer, then copied over once.
TEST(PipeEndReadToEnd, KeepsEveryByteInOrderAtEverySize) {
  expect_every_byte_in_order_at_every_size<std::string>();
}

// Into byte buffers, which the reads fill in place as they grow.
TEST(PipeEndReadToEnd, FillsByteBuffersWholeAndInOrderAtEverySize) {
  expect_every_byte_in_order_at_every_size<ByteBuffer>();
}

TEST(PipeEndReadToEnd, AClosedEndIsAnError) {
  PipeEnd closed;
  std::string text = "kept";
  ByteBuffer bytes;
  EXPECT_FALSE(closed.read_to_end(text).ok());
  EXPECT_FALSE(closed.read_to_end(bytes).ok());
  EXPECT_EQ(text, "kept");
  EXPECT_TRUE(bytes.empty());
}

// What the C strings of a POSIX start would cut short or split, and what a
// Windows environment block cannot hold, is refused alike on both.
#if defined(__linux__)
// A mask line of /proc/self/status ("SigIgn:\t0000000000000200").
unsigned long long status_mask(const std::string& status, const std::string& line) {
  const std::size_t at = status.find(line + ":\t");
  if (at == std::string::npos) return ~0ULL;
  return std::stoull(status.substr(at + line.size() + 2, 16), nullptr, 16);
}

constexpr unsigned long long bit(int sig) {
  return 1ULL << (sig - 1);
}

// The child's signals, from the dispositions and mask its own status shows:
// the ones the checker ignores for itself (SIGPIPE 13, SIGXFSZ 25) back at
// their default even when inherited ignored, one ignored by whoever started
// the checker (as under nohup) still ignored, and nothing blocked that the
// launching thread blocks. The launcher and the tool each report two
// launches, the first of which takes the dispositions in.
TEST(SpawnPiped, TheChildGetsTheSignalsItWouldHaveHadWithoutTheChecker) {
  std::string child = "platform_child";
  child += executable_suffix;
  child = join_path(join_path(INTAKE_TEST_BIN_DIR, "fixtures"), child);
  auto own = read_file("/proc/self/status");
  ASSERT_TRUE(own.ok());
  // What this test was started with ignored passes on too.
  const unsigned long long inherited =
      status_mask(*own, "SigIgn") & ~(bit(13) | bit(25) | bit(32) | bit(33));
  struct Case {
    const char* ignored_before;  // by the shell that starts the launcher
    unsigned long long tool_ignores;
  };
  const Case cases[] = {{"", 0}, {"USR1", bit(10)}, {"USR1 XFSZ PIPE", bit(10)}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("ignored before the start: ") + c.ignored_before);
    ProcessSpec spec;
    spec.program = "/bin/sh";
    const std::string trap =
        *c.ignored_before == '\0' ? "" : std::string("trap '' ") + c.ignored_before + "; ";
    spec.arguments = {"-c", trap + "exec \"$0\" child-signals", child};
    auto started = spawn_piped(spec);
    ASSERT_TRUE(started.ok()) << started.error().describe();
    started->stdin_pipe.close();
    std::string out;
    ASSERT_TRUE(started->stdout_pipe.read_to_end(out).ok());
    auto code = started->wait();
    ASSERT_TRUE(code.ok());
    ASSERT_EQ(*code, 0u) << out;
    const std::size_t second = out.find("SigBlk", 1);
    ASSERT_NE(second, std::string::npos) << out;
    for (const std::string& launch : {out.substr(0, second), out.substr(second)}) {
      EXPECT_EQ(status_mask(launch, "SigBlk"), 0u) << launch;
      // The C library's own two signals (32 and 33) it leaves ignored.
      EXPECT_EQ(status_mask(launch, "SigIgn") & ~(bit(32) | bit(33)), inherited | c.tool_ignores)
          << launch;
    }
  }
}
#endif

TEST(SpawnPiped, ValuesThatCannotBePassedAsTheyStandAreInvalidInput) {
  using Env = std::vector<std::pair<std::string, std::string>>;
  const std::string nul("a\0b", 3);
  struct Case {
    const char* what;
    ProcessSpec spec;
  };
  const Case cases[] = {
      {"NUL in an argument", {fake_jov_path(), {"new-alarm", nul}, {}}},
      {"NUL in the program", {fake_jov_path() + nul, {}, {}}},
      {"NUL in a value", {fake_jov_path(), {}, Env{{"FAKE_JOV_STDOUT", nul}}}},
      {"NUL in a name", {fake_jov_path(), {}, Env{{"FAKE" + nul, "x"}}}},
      {"= in a name", {fake_jov_path(), {}, Env{{"FAKE_JOV_STDOUT=x", "y"}}}},
      {"empty name", {fake_jov_path(), {}, Env{{"", "x"}}}},
  };
  for (const Case& c : cases) {
    Result<ChildProcess> started = spawn_piped(c.spec);
    ASSERT_FALSE(started.ok()) << c.what;
    EXPECT_EQ(started.error().kind, ErrorKind::invalid_input)
        << c.what << ": " << started.error().describe();
  }
  // The same program with passable values starts.
  Result<ChildProcess> plain =
      spawn_piped({fake_jov_path(), {"a"}, Env{{"FAKE_JOV_READ_STDIN", "none"}}});
  ASSERT_TRUE(plain.ok()) << plain.error().describe();
  plain->stdin_pipe.close();
  EXPECT_TRUE(plain->wait().ok());
}

}  // namespace
}  // namespace platform
