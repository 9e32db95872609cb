// The Win32 platform layer against the real system (Wine in the cross
// build): real child processes, pipes, threads and directories.
#ifdef _WIN32

#include <gtest/gtest.h>
// Only for looking at the process table from the outside; Toolhelp follows.
#include <windows.h>
//
#include <tlhelp32.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/backtrace.h"
#include "platform/env.h"
#include "platform/error.h"
#include "platform/fs.h"
#include "platform/process.h"
#include "platform/process_info.h"
#include "platform/random.h"
#include "platform/thread.h"
#include "platform/win32/wide.h"
#include "tests/data/windows_quoting_corpus.h"

namespace {

using platform::ErrorKind;
using namespace std::chrono_literals;

// Taken from a macro the build defines. Paths are made by appending a backslash and a name, so it
// must not end in a separator. The link test also expects it to start with "Z:" when it falls back
// to the host's ln.
const std::string bin_dir = INTAKE_TEST_BIN_DIR;

// fixture("argv_echo") gives bin_dir followed by \fixtures\argv_echo.exe. The extension is added
// here, so callers pass the bare name.
std::string fixture(std::string_view name) {
  return bin_dir + "\\fixtures\\" + std::string(name) + ".exe";
}

// A fresh directory under the build tree, removed at the end of the test.
// The build tree is on Wine's Z: drive, so the host path is known too.
class Scratch {
 public:
  // The random part keeps separate runs apart and the counter keeps directories within one run
  // apart, so a random source that fails and yields 0 still gives distinct names inside this
  // process. EXPECT is used because an ASSERT cannot leave a constructor; after a failure the test
  // goes on with a path that may not exist.
  Scratch() {
    static std::atomic<int> counter{0};
    const auto random = platform::os_random_u64().value_or(0);
    path_ = bin_dir + "\\win32_platform_scratch_" + std::to_string(random % 1000000) + "_" +
            std::to_string(counter++);
    EXPECT_TRUE(platform::create_directory(path_).ok()) << path_;
  }
  // Not copyable, because two owners of one path would both remove the tree, the first while the
  // second still uses it.
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;
  // Also runs when an ASSERT returns early from the test. The tests declare their Scratch first,
  // so it is destroyed after the objects declared later.
  ~Scratch() { platform::remove_tree(path_); }
  const std::string& path() const { return path_; }
  std::string operator/(std::string_view name) const { return platform::join_path(path_, name); }

 private:
  std::string path_;
};

// A launch that could not start comes back as these defaults, exit code 0 and two empty strings.
// What marks such a test as failed is the EXPECT inside run, not the exit code.
struct Ran {
  std::uint32_t exit_code = 0;
  std::string out;
  std::string err;
};

// One launch, read the way the checks read it: both streams on their own
// threads, standard input written first and closed.
Ran run(const platform::ProcessSpec& spec, std::string_view input = {}) {
  auto child = platform::spawn_piped(spec);
  EXPECT_TRUE(child.ok()) << (child.ok() ? "" : child.error().describe());
  if (!child.ok()) return {};
  Ran ran;
  // Both readers start before any input is written. Otherwise a child that fills an output pipe
  // would stop reading its input while this side is stuck writing it, and neither could go on.
  std::thread out_reader([&] { EXPECT_TRUE(child->stdout_pipe.read_to_end(ran.out).ok()); });
  std::thread err_reader([&] { EXPECT_TRUE(child->stderr_pipe.read_to_end(ran.err).ok()); });
  // The result is dropped on purpose: a child may exit without reading its input, and that is no
  // failure of the launch.
  if (!input.empty()) (void)child->stdin_pipe.write_all(input);
  // Closing is what gives the child its end of input. It has to come before the wait, or a child
  // that reads to the end, such as the "cat" one, would never exit.
  child->stdin_pipe.close();
  auto code = child->wait();
  // The readers write into ran.out and ran.err by reference, so both must be joined before ran is
  // read or returned.
  out_reader.join();
  err_reader.join();
  EXPECT_TRUE(code.ok()) << spec.program << ": " << (code.ok() ? "" : code.error().describe());
  // A failed wait gives a value that no test here expects as an exit code, so the caller's own
  // comparison fails too.
  ran.exit_code = code.ok() ? *code : 0xDEADBEEF;
  return ran;
}

// The three parts of the spec are the program, its arguments and the environment overrides, which
// are empty here.
Ran run_child(std::vector<std::string> args, std::string_view input = {}) {
  return run({fixture("platform_child"), std::move(args), {}}, input);
}

// Splits at line feeds and drops carriage returns wherever they stand. Empty lines in the middle
// are kept, which the corpus test needs: the text "argc=1\n\n" gives "argc=1" and "", the second
// being an empty argument. A last line without a line feed counts as well.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::string line;
  for (char c : text) {
    if (c == '\n') {
      lines.push_back(line);
      line.clear();
    } else if (c != '\r') {
      line += c;
    }
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}

// The cast to unsigned char matters where char is signed: the byte 0xFF would otherwise be -1 and
// index before the table. With it, 0xFF gives 15 and 15, so "ff".
std::string hex_of(std::string_view bytes) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string out;
  for (char c : bytes) {
    out += digits[static_cast<unsigned char>(c) >> 4];
    out += digits[static_cast<unsigned char>(c) & 15];
  }
  return out;
}

// ---------------------------------------------------------------- text

TEST(Win32WideTest, UnpairedSurrogatesSurviveBothWays) {
  const std::wstring cases[] = {
      L"plain",
      L"",
      std::wstring(1, wchar_t(0xD800)),
      std::wstring(1, wchar_t(0xDFFF)),
      std::wstring{L'a', wchar_t(0xDC00), L'b'},
      std::wstring{wchar_t(0xDBFF), L'x'},
      std::wstring{wchar_t(0xD83D), wchar_t(0xDE00)},  // a pair: one emoji
      std::wstring{wchar_t(0xDE00), wchar_t(0xD83D)},  // the halves swapped: two lone ones
  };
  // Goes from wide to bytes and back. A converter that replaced lone halves with U+FFFD would fail
  // here for each case that holds one.
  for (const std::wstring& wide : cases) {
    EXPECT_EQ(platform::win32::to_wide(platform::win32::from_wide(wide)), wide);
  }
  // A lone half is encoded as if it were an ordinary three-byte code point: 0xD800 splits into the
  // bits 1101, 100000 and 000000, which give ED, A0 and 80.
  EXPECT_EQ(platform::win32::from_wide(std::wstring(1, wchar_t(0xD800))), "\xED\xA0\x80");
  // A real pair must be joined first, not encoded as two halves: 0x10000 + 0x3D * 0x400 + 0x200 is
  // 0x1F600, which takes the four bytes F0 9F 98 80.
  EXPECT_EQ(platform::win32::from_wide(std::wstring{wchar_t(0xD83D), wchar_t(0xDE00)}),
            "\xF0\x9F\x98\x80");
  EXPECT_TRUE(platform::win32::has_unpaired_surrogate(std::wstring{L'a', wchar_t(0xDC00)}));
  EXPECT_FALSE(
      platform::win32::has_unpaired_surrogate(std::wstring{wchar_t(0xD83D), wchar_t(0xDE00)}));
}

TEST(Win32WideTest, BytesThatAreNoTextBecomeReplacements) {
  const std::wstring fffd(1, wchar_t(0xFFFD));
  EXPECT_EQ(platform::win32::to_wide("\xFF"), fffd);
  // 0xC3 announces a second byte, but "(" cannot be one. Only the 0xC3 is replaced; the "(" is
  // read again as itself and must not be swallowed.
  EXPECT_EQ(platform::win32::to_wide("\xC3("), fffd + L"(");
  // 0xC0 can never begin a sequence and 0xAF alone is a stray continuation byte, so each gets its
  // own replacement. Decoding the two together would give a slash.
  EXPECT_EQ(platform::win32::to_wide("\xC0\xAF"), fffd + fffd);   // overlong
  // E2 82 is a correct beginning of a three-byte sequence, so the whole cut-off piece becomes one
  // replacement, not one for each byte.
  EXPECT_EQ(platform::win32::to_wide("a\xE2\x82"), L"a" + fffd);  // cut short
  EXPECT_EQ(platform::win32::to_wide("\xC3\xBC"), std::wstring(1, wchar_t(0xFC)));
}

TEST(Win32ErrorTest, SystemCodesMapToKinds) {
  // Several system codes fold into one kind, such as 2 and 3 for a missing file and a missing
  // directory. The last entry checks that a code without a mapping falls back to other.
  const std::pair<std::int64_t, ErrorKind> cases[] = {
      {2, ErrorKind::not_found},         {3, ErrorKind::not_found},
      {5, ErrorKind::permission_denied}, {183, ErrorKind::already_exists},
      {80, ErrorKind::already_exists},   {109, ErrorKind::broken_pipe},
      {232, ErrorKind::broken_pipe},     {10048, ErrorKind::address_in_use},
      {8, ErrorKind::out_of_memory},     {14, ErrorKind::out_of_memory},
      {112, ErrorKind::storage_full},    {145, ErrorKind::directory_not_empty},
      {87, ErrorKind::invalid_input},    {123456, ErrorKind::other},
  };
  for (const auto& [code, kind] : cases) {
    EXPECT_EQ(platform::os_error(code).kind, kind) << "code " << code;
  }
  const platform::Error e = platform::os_error(2, "C:\\nowhere");
  EXPECT_FALSE(e.message.empty());
  // The system's message texts usually end in a line break, which has to be trimmed because
  // describe() goes on with the code and the path on the same line.
  EXPECT_NE(e.message.back(), '\n');
  EXPECT_NE(e.message.back(), ' ');
  EXPECT_NE(e.describe().find("(os error 2); path: C:\\nowhere"), std::string::npos)
      << e.describe();
}

// The system's text for a code as it stands, insert sequences and all.
std::wstring raw_system_text(DWORD code) {
  // FormatMessageW returns the length without the terminator, or 0 when it has no text, so an
  // unknown code gives an empty string and the scan below passes over it. Ignoring inserts is
  // needed because no arguments are passed to fill them.
  wchar_t buffer[1024];
  const DWORD length =
      FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0,
                     buffer, static_cast<DWORD>(std::size(buffer)), nullptr);
  return std::wstring(buffer, length);
}

// Some of the system's texts hold insert sequences ("Bad EXE format for
// %1.", "%1 is not a valid Win32 application."): they are filled with the
// error's path, or with words that stand for it, and never left in.
TEST(Win32ErrorTest, InsertsAreFilledWithThePath) {
  // The path has a space and a percent sign of its own, and both must come through unchanged.
  // Treating the filled text as a format again could damage the "100%".
  const std::string path = "C:\\tools dir\\100% jov.exe";
  int with_inserts = 0;
  // Scans the codes for texts with an insert instead of listing them, since the set of texts
  // depends on the system the test runs on.
  for (DWORD code = 1; code < 16000; ++code) {
    if (raw_system_text(code).find(L"%1") == std::wstring::npos) continue;
    ++with_inserts;
    SCOPED_TRACE(code);
    const platform::Error named = platform::os_error(code, path);
    EXPECT_NE(named.message.find(path), std::string::npos) << named.message;
    EXPECT_EQ(named.message.find("%1"), std::string::npos) << named.message;
    const platform::Error unnamed = platform::os_error(code);
    EXPECT_NE(unnamed.message.find("the file"), std::string::npos) << unnamed.message;
    EXPECT_EQ(unnamed.message.find("%1"), std::string::npos) << unnamed.message;
  }
  EXPECT_FALSE(raw_system_text(ERROR_BAD_EXE_FORMAT).empty());
  // Keeps the loop above from passing without having checked anything: this code lies in the
  // scanned range and its text must hold an insert.
  EXPECT_NE(raw_system_text(ERROR_BAD_EXE_FORMAT).find(L"%1"), std::wstring::npos);
  // The count is printed and not compared, because Windows and Wine need not have the same texts.
  std::fprintf(stderr, "system texts with an insert: %d\n", with_inserts);
}

// ---------------------------------------------------------------- environment

TEST(Win32EnvTest, LookupsIgnoreLetterCase) {
  ASSERT_TRUE(platform::env_set("Intake_Win32_Case", "v1"));
  EXPECT_EQ(platform::env_raw("INTAKE_WIN32_CASE"), "v1");
  EXPECT_EQ(platform::env_text("intake_win32_case"), "v1");
  EXPECT_TRUE(platform::env_present("iNTAKE_wIN32_cASE"));
  // Set under a different spelling, this must replace the value and not add a second entry. The
  // listing below therefore has to show the name once, with "v2".
  ASSERT_TRUE(platform::env_set("INTAKE_WIN32_CASE", "v2"));  // the same variable
  int seen = 0;
  for (const auto& [name, value] : platform::env_list()) {
    if (platform::env_names_equal(name, "intake_win32_case")) {
      ++seen;
      EXPECT_EQ(value, "v2");
    }
  }
  EXPECT_EQ(seen, 1);
  ASSERT_TRUE(platform::env_unset("intake_WIN32_case"));
  EXPECT_FALSE(platform::env_present("Intake_Win32_Case"));
  EXPECT_TRUE(platform::env_unset("Intake_Win32_Case"));  // already gone is fine
}

TEST(Win32EnvTest, NameComparison) {
  struct Case {
    std::string_view a, b;
    bool equal;
  };
  // The umlaut pair shows that case folding goes beyond ASCII. The 0xFF and 0xFE pair must differ
  // although both would turn into the same U+FFFD in a lossy conversion, which is why names that
  // are not text are compared as bytes.
  const Case cases[] = {
      {"PATH", "path", true},
      {"Path", "PATH", true},
      {"PATH", "PATHS", false},
      {"A_B", "a-b", false},
      {"\xC3\x84RGER", "\xC3\xA4rger", true},  // Ä, ä
      {"", "", true},
      {"X", "", false},
      {"\xFF", "\xFE", false},
      {"\xFF", "\xFF", true},  // not text: bytes compare
  };
  for (const Case& c : cases) {
    EXPECT_EQ(platform::env_names_equal(c.a, c.b), c.equal) << c.a << " / " << c.b;
  }
  EXPECT_TRUE(platform::env_name_has_prefix("check_tool_exe_jov", "CHECK_TOOL_EXE_"));
  // A name that is as long as the prefix and equal to it counts as having the prefix; the line
  // below shows that a shorter one does not.
  EXPECT_TRUE(platform::env_name_has_prefix("CHECK_TOOL_EXE_", "check_tool_exe_"));
  EXPECT_FALSE(platform::env_name_has_prefix("CHECK_TOOL", "CHECK_TOOL_EXE_"));
  EXPECT_TRUE(platform::env_name_has_prefix("\xC3\xA4x", "\xC3\x84"));
}

// Windows keeps the current directory of each drive in hidden entries such as "=C:=C:\dir". Split
// at a later equals sign, their names would begin with "=", and they must not be listed.
TEST(Win32EnvTest, ListSkipsDriveEntriesAndKeepsSpelling) {
  ASSERT_TRUE(platform::env_set("Intake_Win32_Listed", "listed value"));
  bool found = false;
  for (const auto& [name, value] : platform::env_list()) {
    EXPECT_FALSE(name.empty());
    EXPECT_NE(name.front(), '=');
    // Compared exactly, not with env_names_equal, because the listing must give back the spelling
    // the variable was set with.
    if (name == "Intake_Win32_Listed") {
      found = true;
      EXPECT_EQ(value, "listed value");
    }
  }
  EXPECT_TRUE(found);
  EXPECT_TRUE(platform::env_unset("Intake_Win32_Listed"));
}

TEST(Win32EnvTest, UnpairedSurrogateIsARawValueButNoText) {
  // The bytes between "a" and "z" are the three-byte form of the lone half 0xD800. Such a value
  // can be stored and read back raw, but it is not valid Unicode text, so env_text gives nothing
  // although the variable is present.
  const std::string lone = "a\xED\xA0\x80z";
  ASSERT_TRUE(platform::env_set("INTAKE_WIN32_LONE", lone));
  EXPECT_EQ(platform::env_raw("INTAKE_WIN32_LONE"), lone);
  EXPECT_EQ(platform::env_text("INTAKE_WIN32_LONE"), std::nullopt);
  EXPECT_TRUE(platform::env_present("INTAKE_WIN32_LONE"));
  // An empty value is still a value: the variable stays present, and only env_unset takes it away.
  ASSERT_TRUE(platform::env_set("INTAKE_WIN32_LONE", ""));
  EXPECT_EQ(platform::env_raw("INTAKE_WIN32_LONE"), "");
  EXPECT_TRUE(platform::env_present("INTAKE_WIN32_LONE"));
  EXPECT_TRUE(platform::env_unset("INTAKE_WIN32_LONE"));
  EXPECT_FALSE(platform::env_set("BAD=NAME", "x"));
  // The explicit length 8 carries the zero byte and the four letters after it into the call;
  // without it the view would end at "NUL" and be a good name.
  EXPECT_FALSE(platform::env_set(std::string_view("NUL\0NAME", 8), "x"));
}

// ---------------------------------------------------------------- threads

// Uses about `kib` KiB of stack.
int deep(int kib) {
  // Volatile keeps the block from being optimised away, and the addition after the recursive call
  // keeps a real frame for each level. The result counts the levels whose low byte is not zero:
  // deep(3) is 1 + 1 + 1 = 3, while a level such as 256 stores 0 and adds nothing.
  volatile char block[1024];
  block[0] = static_cast<char>(kib);
  block[1023] = block[0];
  return kib <= 1 ? block[1023] : deep(kib - 1) + (block[1023] == 0 ? 0 : 1);
}

TEST(Win32ThreadTest, NameIdAndStackSize) {
  // Fatal, because the next line dereferences the pointer.
  ASSERT_NE(platform::current_thread_name(), nullptr);
  EXPECT_EQ(*platform::current_thread_name(), "main");
  const std::uint64_t main_id = platform::current_thread_id();
  std::string name;
  std::uint64_t id = 0;
  int depth = 0;
  // The stack asked for is 16 MiB. The body recurses 12 * 1024 levels of at least 1 KiB each, so
  // about 12 MiB, which overflows unless the size is really applied. The locals captured by
  // reference are read only after the join.
  auto thread = platform::spawn_thread("stdin_body_accepted", 16u << 20, [&] {
    const std::string* n = platform::current_thread_name();
    name = n != nullptr ? *n : "<none>";
    id = platform::current_thread_id();
    depth = deep(12 * 1024);  // far beyond the 2 MiB default reservation
  });
  ASSERT_TRUE(thread.ok()) << thread.error().describe();
  // join() says whether an exception escaped from the thread's body, so false is the good result.
  EXPECT_FALSE(thread->join());
  EXPECT_EQ(name, "stdin_body_accepted");
  EXPECT_NE(id, 0u);
  EXPECT_NE(id, main_id);
  EXPECT_GT(depth, 0);
  // A thread the layer did not start has no name.
  const std::string* foreign = &name;
  // foreign starts out pointing at a real string, so the null found afterwards must have been
  // written by the new thread.
  std::thread([&] { foreign = platform::current_thread_name(); }).join();
  EXPECT_EQ(foreign, nullptr);
}

TEST(Win32ThreadTest, JoinReportsAnEscapedException) {
  auto failing = platform::spawn_thread("failing", 0, [] { throw std::runtime_error("boom"); });
  auto passing = platform::spawn_thread("passing", 0, [] {});
  ASSERT_TRUE(failing.ok() && passing.ok());
  // The exception must stay inside its thread and be reported here; one that left a plain
  // std::thread would end the whole test program.
  EXPECT_TRUE(failing->join());
  EXPECT_FALSE(passing->join());
  EXPECT_FALSE(failing->joinable());
}

TEST(Win32ThreadTest, StartHookRunsOnTheStarterAndFirstOnTheNewThread) {
  // Each thread has its own copy. The lambdas name it without capturing it, so they reach the copy
  // of whichever thread runs them, and that tells the two halves of the hook apart.
  thread_local int marker = 0;
  std::uint64_t hook_ran_on = 0;
  // The hook has two halves: the outer function runs on the thread that calls spawn_thread and
  // picks up what is to be handed over, and the function it returns runs on the new thread before
  // the body. That is how 42 gets from one thread to the other.
  platform::set_thread_start_hook([&]() -> std::function<void()> {
    hook_ran_on = platform::current_thread_id();
    const int inherited = 42;
    return [inherited] { marker = inherited; };
  });
  int seen = 0;
  auto thread = platform::spawn_thread("hooked", 0, [&] { seen = marker; });
  // Taken out again before the ASSERT, so that a failed start cannot leave later tests with a hook
  // that refers to this test's locals.
  platform::set_thread_start_hook(nullptr);
  ASSERT_TRUE(thread.ok());
  thread->join();
  EXPECT_EQ(hook_ran_on, platform::current_thread_id());
  EXPECT_EQ(seen, 42);
  EXPECT_EQ(marker, 0);  // never ran on this thread
}

TEST(Win32ThreadTest, AStackTheSystemCannotReserveIsWouldBlock) {
  // 1 << 62 bytes is far more than the address space of a 64-bit Windows process, so the
  // reservation fails on any machine, however much memory it has.
  auto thread = platform::spawn_thread("huge", std::size_t{1} << 62, [] {});
  ASSERT_FALSE(thread.ok());
  EXPECT_EQ(thread.error().kind, ErrorKind::would_block) << thread.error().describe();
}

// ---------------------------------------------------------------- processes

// The corpus, batched into few launches: each argument's quoting is
// self-contained, so a batch is parsed as its parts would be.
TEST(Win32ProcessTest, TheChildRuntimeReceivesEveryCorpusArgumentUnchanged) {
  // Starts with one empty batch, so back() is valid from the first case on.
  std::vector<std::vector<std::string>> batches(1);
  std::size_t length = 0;
  for (const WindowsQuotingCase& c : windows_quoting_corpus) {
    // Windows allows 32767 characters for a command line; 24000 leaves room for the program path
    // and for quoting longer than the minimal form. With 23990 used, a case of 11 makes 24001 and
    // opens a new batch. The check for an empty batch keeps one oversized case from leaving an
    // empty batch before it.
    if (length + c.cmdline_minimal.size() > 24000 && !batches.back().empty()) {
      batches.emplace_back();
      length = 0;
    }
    batches.back().insert(batches.back().end(), c.args.begin(), c.args.end());
    // The one extra character is the space between arguments.
    length += c.cmdline_minimal.size() + 1;
  }
  std::size_t checked = 0;
  for (const auto& batch : batches) {
    const Ran ran = run({fixture("argv_echo"), batch, {}});
    ASSERT_EQ(ran.exit_code, 0u) << ran.err;
    const std::vector<std::string> lines = lines_of(ran.out);
    ASSERT_FALSE(lines.empty());
    ASSERT_EQ(lines[0], "argc=" + std::to_string(batch.size()));
    // The child prints each argument as hex on a line of its own, so an argument that holds a line
    // break still takes exactly one line and the counts can be compared.
    ASSERT_EQ(lines.size(), batch.size() + 1);
    for (std::size_t i = 0; i < batch.size(); ++i) {
      EXPECT_EQ(lines[i + 1], hex_of(batch[i])) << "argument " << i << ": " << batch[i];
    }
    checked += batch.size();
  }
  // Catches a corpus that was cut short or skipped. It has to be changed together with the corpus.
  EXPECT_EQ(checked, 1313u);
}

TEST(Win32ProcessTest, ExitCodesAreUnsigned32Bit) {
  // The last two values are above 2147483647, so passing them through a signed 32-bit integer
  // would make them negative; 4294967295 would come back as -1.
  for (std::uint32_t code : {0u, 1u, 101u, 3221225477u, 4294967295u}) {
    EXPECT_EQ(run_child({"exit", std::to_string(code)}).exit_code, code);
  }
}

TEST(Win32ProcessTest, ExitNowFlushesFirst) {
  const Ran ran = run_child({"exit-now", "3"});
  EXPECT_EQ(ran.exit_code, 3u);
  // The text has no line break at its end, so it would be lost if the exit dropped what is still
  // buffered.
  EXPECT_EQ(ran.out, "pending output");
}

// The spaces are in the directory as well as in the file name. Unquoted, the command line would
// break at the first of them and the child would see wrong arguments, if it started at all.
TEST(Win32ProcessTest, AProgramPathWithSpacesIsOneToken) {
  Scratch scratch;
  const std::string dir = scratch / "Program Files (x86)";
  ASSERT_TRUE(platform::create_directory(dir).ok());
  const std::string copy = dir + "\\child with space.exe";
  auto image = platform::read_file(fixture("platform_child"));
  ASSERT_TRUE(image.ok());
  ASSERT_TRUE(platform::write_file(copy, *image).ok());
  EXPECT_EQ(run({copy, {"exit", "5"}, {}}).exit_code, 5u);
}

TEST(Win32ProcessTest, StandardInputBytesAndItsEnd) {
  const std::string bytes("line one\r\nline two\n\0\xFF tail", 25);
  const Ran cat = run_child({"cat"}, bytes);
  EXPECT_EQ(cat.exit_code, 0u);
  // The CR LF, the zero byte and the 0xFF would each show a text-mode translation or a C string on
  // the way, so the comparison is byte for byte.
  EXPECT_EQ(cat.out, bytes);
  // Without input, run closes the pipe at once, and the child must see an end of input and not
  // wait.
  EXPECT_EQ(run_child({"stdin-closed"}).out, "yes\n");
}

// Each stream carries far more than a pipe holds. Reading one to its end before the other would
// leave the child blocked on the unread one, so this also depends on run having two reader
// threads.
TEST(Win32ProcessTest, LargeOutputOnBothStreamsDoesNotDeadlock) {
  const Ran ran = run_child({"flood", "3000000"});
  EXPECT_EQ(ran.exit_code, 0u);
  EXPECT_EQ(ran.out.size(), 3000000u);
  EXPECT_EQ(ran.err.size(), 3000000u);
}

TEST(Win32ProcessTest, UnbufferedWritesReachBothStreams) {
  const Ran ran = run_child({"stdio", "f\xC3\xBCr\nalle"});
  EXPECT_EQ(ran.out, "f\xC3\xBCr\nalle");
  EXPECT_EQ(ran.err, "f\xC3\xBCr\nalle");
}

TEST(Win32ProcessTest, EnvironmentOverridesIgnoreCaseAndTheLastWins) {
  ASSERT_TRUE(platform::env_set("Intake_Win32_Override", "inherited"));
  ASSERT_TRUE(platform::env_set("Intake_Win32_Kept", "kept"));
  const std::string program = fixture("platform_child");
  // The first two entries are one variable to Windows and also match the inherited one, so the
  // child must see a single entry with the value "second". The third is not set in this process,
  // and its lookup by another spelling must work too.
  const std::vector<std::pair<std::string, std::string>> overrides = {
      {"INTAKE_WIN32_OVERRIDE", "first"},
      {"intake_win32_override", "second"},
      {"Intake_Win32_New", "new \xC3\xA4"},
  };
  EXPECT_EQ(run({program, {"env", "Intake_Win32_Override"}, overrides}).out, "second\n");
  EXPECT_EQ(run({program, {"env-count", "INTAKE_WIN32_OVERRIDE"}, overrides}).out, "1\n");
  EXPECT_EQ(run({program, {"env", "INTAKE_WIN32_NEW"}, overrides}).out, "new \xC3\xA4\n");
  EXPECT_EQ(run({program, {"env", "intake_win32_kept"}, overrides}).out, "kept\n");
  EXPECT_TRUE(platform::env_unset("Intake_Win32_Override"));
  EXPECT_TRUE(platform::env_unset("Intake_Win32_Kept"));
}

TEST(Win32ProcessTest, ABareProgramNameIsSearched) {
  EXPECT_EQ(run({"cmd", {"/c", "exit 7"}, {}}).exit_code, 7u);
}

TEST(Win32ProcessTest, StartFailuresNameTheProgram) {
  auto missing = platform::spawn_piped({bin_dir + "\\no_such_program.exe", {}, {}});
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().kind, ErrorKind::not_found) << missing.error().describe();
  EXPECT_EQ(missing.error().path, bin_dir + "\\no_such_program.exe");
  // A double quote cannot be part of a Windows file name and would end the quoted program token
  // early, so it is refused as bad input and not reported as a missing file.
  auto quoted = platform::spawn_piped({"a\"b.exe", {}, {}});
  ASSERT_FALSE(quoted.ok());
  EXPECT_EQ(quoted.error().kind, ErrorKind::invalid_input);
  // The explicit length 3 keeps the zero byte. A command line ends at its first zero, so passing
  // this on would silently cut the argument down to "a".
  auto nul = platform::spawn_piped({fixture("platform_child"), {std::string("a\0b", 3)}, {}});
  ASSERT_FALSE(nul.ok());
  EXPECT_EQ(nul.error().kind, ErrorKind::invalid_input);
}

TEST(Win32ProcessTest, AFileThatIsNoProgramIsABadFormatNamingIt) {
  Scratch scratch;
  const std::string file = scratch / "not a program.exe";
  // The content begins with the right two letters and fails only after them, so the refusal must
  // come from the system's loader.
  ASSERT_TRUE(platform::write_file(file, std::string("MZ\x90\0not a program", 18)).ok());
  auto started = platform::spawn_piped({file, {}, {}});
  ASSERT_FALSE(started.ok());
  EXPECT_TRUE(platform::is_exec_format_error(started.error())) << started.error().describe();
  EXPECT_NE(started.error().message.find(file), std::string::npos) << started.error().message;
  // No insert may be left in the message. As the message also holds the path, this expects a build
  // directory without a percent sign in its name.
  EXPECT_EQ(started.error().message.find('%'), std::string::npos) << started.error().message;
}

// Only a file that begins with the executable header is started by the
// system itself.
TEST(Win32ProcessTest, OnlyAnMzFileStartsByItself) {
  Scratch scratch;
  // The two letters count in exactly this order and case, and nothing after them does. Files
  // shorter than two bytes are a plain "no", not an error.
  const std::pair<std::string, bool> cases[] = {
      {std::string("MZ\x90\0", 4), true},
      {"MZ", true},
      {std::string("\177ELF\2", 5), false},
      {"#!/bin/sh\n", false},
      {"", false},
      {"M", false},
      {"ZM", false},
      {"mz", false},
  };
  int i = 0;
  for (const auto& [bytes, starts] : cases) {
    // The names f0, f1 and so on have no extension, so the answer can come only from the content.
    const std::string file = scratch / ("f" + std::to_string(i++));
    ASSERT_TRUE(platform::write_file(file, bytes).ok());
    auto got = platform::starts_by_itself(file);
    ASSERT_TRUE(got.ok()) << got.error().describe();
    EXPECT_EQ(*got, starts) << hex_of(bytes);
  }
  EXPECT_TRUE(*platform::starts_by_itself(fixture("platform_child")));
  auto missing = platform::starts_by_itself(scratch / "missing.exe");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().kind, ErrorKind::not_found);
}

TEST(Win32ProcessTest, WritingToAChildThatHasGoneIsBrokenPipe) {
  auto child = platform::spawn_piped({fixture("platform_child"), {"exit", "0"}, {}});
  ASSERT_TRUE(child.ok());
  // Waiting first makes sure the child is gone, and its end of the pipe with it. The write can
  // then fail only if this process kept no copy of the read end.
  ASSERT_TRUE(child->wait().ok());
  const platform::Status written = child->stdin_pipe.write_all(std::string(1 << 20, 'x'));
  ASSERT_FALSE(written.ok());
  EXPECT_EQ(written.error().kind, ErrorKind::broken_pipe) << written.error().describe();
}

// Each launch must end when its own child ends: if a slow sibling inherited
// a quick child's output pipe, the quick launch would wait for the sibling.
TEST(Win32ProcessTest, ConcurrentLaunchesEachReturnWithTheirOwnChild) {
  constexpr int slow_ms = 3000;
  std::vector<std::thread> launches;
  // Sized before the threads start and never grown, so each launch can write its own element
  // without a lock.
  std::vector<double> seconds(8);
  std::vector<std::string> outputs(8);
  const auto start = std::chrono::steady_clock::now();
  for (std::size_t i = 0; i < seconds.size(); ++i) {
    // The index is captured by value, because the loop changes it while the threads run.
    launches.emplace_back([&, i] {
      const int ms = i % 2 == 0 ? slow_ms : 100;
      outputs[i] = run_child({"sleep", std::to_string(ms)}).out;
      seconds[i] = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    });
  }
  for (auto& t : launches) t.join();
  // Measured against the slow launches rather than the clock, so that a
  // loaded machine, which delays every start alike, does not matter.
  double first_slow_end = 1e9;
  for (std::size_t i = 0; i < seconds.size(); i += 2) {
    first_slow_end = std::min(first_slow_end, seconds[i]);
  }
  for (std::size_t i = 0; i < seconds.size(); ++i) {
    const int ms = i % 2 == 0 ? slow_ms : 100;
    EXPECT_EQ(outputs[i], "slept " + std::to_string(ms) + "\n");
    if (i % 2 == 1) {
      // A quick launch should end after about 0.1 s and the slow ones after about 3 s, so the
      // limit is near 2 s. One held up by a sibling would end near 3 s and miss it.
      EXPECT_LT(seconds[i], first_slow_end - 1.0) << "quick launch " << i;
    }
  }
}

// Launches need no lock among themselves only because a child inherits
// nothing but its own handle list, also while a sibling launch's ends are
// inheritable: here an inheritable pipe end of the test stands for them.
TEST(Win32ProcessTest, AChildInheritsOnlyItsOwnListNotOtherInheritableHandles) {
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE read_end = nullptr;
  HANDLE write_end = nullptr;
  ASSERT_TRUE(CreatePipe(&read_end, &write_end, &inherit, 0));
  // Started while both pipe ends are open and inheritable, which is the moment at which a copy
  // could slip into the child.
  auto child = platform::spawn_piped({fixture("platform_child"), {"sleep", "2000"}, {}});
  ASSERT_TRUE(child.ok()) << child.error().describe();
  CloseHandle(write_end);
  // With the write end only in this process, the read ends at once; a
  // child holding a copy would keep it open until it exits.
  const auto start = std::chrono::steady_clock::now();
  char byte = 0;
  DWORD got = 0;
  // ReadFile waits as long as any process holds a write end, so an immediate failure shows that
  // the child has none.
  EXPECT_FALSE(ReadFile(read_end, &byte, 1, &got, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_BROKEN_PIPE));
  const auto waited = std::chrono::steady_clock::now() - start;
  ASSERT_TRUE(child->wait().ok());
  const auto lived = std::chrono::steady_clock::now() - start;
  CloseHandle(read_end);
  // Without this the test could pass because the child had already exited. It sleeps 2000 ms; the
  // limit of 1500 ms allows for the time it ran before the clock was started.
  EXPECT_GE(lived, 1500ms) << "the child was not alive all along";
  EXPECT_LT(waited, 1000ms) << "the child inherited a handle outside its list";
}

// Ends every process whose file name is `name` and says how many there were.
int end_processes_named(const std::string& name) {
  const std::wstring wide = platform::win32::to_wide(name);
  const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) {
    ADD_FAILURE() << "no process snapshot";
    // A negative count can never equal the 0 that the caller expects.
    return -1;
  }
  int found = 0;
  PROCESSENTRY32W entry{};
  // Process32FirstW fails if the size is not filled in beforehand.
  entry.dwSize = sizeof entry;
  for (BOOL more = Process32FirstW(snapshot, &entry); more;
       more = Process32NextW(snapshot, &entry)) {
    if (_wcsicmp(entry.szExeFile, wide.c_str()) != 0) continue;
    // Counted before the process is opened, so one that cannot be opened or ended is still
    // reported.
    ++found;
    if (const HANDLE process = OpenProcess(PROCESS_TERMINATE, FALSE, entry.th32ProcessID)) {
      TerminateProcess(process, 1);
      // Termination is not immediate, and Windows will not delete the file of a running program,
      // so waiting here lets the scratch directory be removed afterwards.
      WaitForSingleObject(process, 5000);
      CloseHandle(process);
    }
  }
  CloseHandle(snapshot);
  return found;
}

// A process that ends while its threads are starting children must not
// leave one of them created but never started, waiting for ever with its
// pipe ends.
TEST(Win32ProcessTest, EndingDuringLaunchesLeavesNoChildThatNeverStarted) {
  Scratch scratch;
  // The process id and tick count make the file name this run's own, so the search through the
  // process table cannot count or end the children of another run.
  const std::string name = "never_started_" + std::to_string(GetCurrentProcessId()) + "_" +
                           std::to_string(GetTickCount() % 100000) + ".exe";
  const std::string copy = scratch / name;
  auto image = platform::read_file(fixture("platform_child"));
  ASSERT_TRUE(image.ok());
  ASSERT_TRUE(platform::write_file(copy, *image).ok());
  // Eight runs, from 40 to 320 ms in steps of 40, so that the end falls at different points of the
  // launches.
  for (int ms = 40; ms <= 320; ms += 40) {
    EXPECT_EQ(run({fixture("exit_during_launch"), {copy, std::to_string(ms)}, {}}).exit_code, 0u);
  }
  // A child that did start ends at once; give the last ones time to.
  std::this_thread::sleep_for(2s);
  EXPECT_EQ(end_processes_named(name), 0);
}

// ---------------------------------------------------------------- files

TEST(Win32FsTest, SystemDirectories) {
  auto temp = platform::temp_directory();
  ASSERT_TRUE(temp.ok());
  EXPECT_TRUE(platform::is_absolute_path(*temp)) << *temp;
  EXPECT_TRUE(platform::is_directory(*temp)) << *temp;
  auto cwd = platform::current_directory();
  ASSERT_TRUE(cwd.ok());
  EXPECT_TRUE(platform::is_absolute_path(*cwd)) << *cwd;
  const auto home = platform::home_directory();
  ASSERT_TRUE(home.has_value());
  EXPECT_TRUE(platform::is_absolute_path(*home)) << *home;
}

TEST(Win32FsTest, DirectoryCreationKinds) {
  Scratch scratch;
  const std::string dir = scratch / ".tmpAbC123";
  ASSERT_TRUE(platform::create_directory(dir).ok());
  const platform::Status again = platform::create_directory(dir);
  ASSERT_FALSE(again.ok());
  EXPECT_EQ(again.error().kind, ErrorKind::already_exists);
  EXPECT_EQ(again.error().path, dir);
  ASSERT_TRUE(platform::write_file(scratch / "file", "x").ok());
  // A file in the way gives the same kind as a directory in the way, so a caller looking for a
  // free name can treat both alike.
  const platform::Status over_file = platform::create_directory(scratch / "file");
  ASSERT_FALSE(over_file.ok());
  EXPECT_EQ(over_file.error().kind, ErrorKind::already_exists);
  const platform::Status no_parent = platform::create_directory(scratch / "missing\\child");
  ASSERT_FALSE(no_parent.ok());
  EXPECT_EQ(no_parent.error().kind, ErrorKind::not_found);
  EXPECT_EQ(no_parent.error().path, scratch / "missing\\child");

  // Both separators are mixed in one path on purpose. Unlike create_directory, this call makes the
  // missing parents and is content when the directory already exists.
  const std::string deep = scratch / "a\\b/c\\d";
  ASSERT_TRUE(platform::create_directories(deep).ok());
  EXPECT_TRUE(platform::is_directory(deep));
  EXPECT_TRUE(platform::create_directories(deep).ok());
  EXPECT_FALSE(platform::create_directories(scratch / "file\\below").ok());
}

TEST(Win32FsTest, FilesAndKinds) {
  Scratch scratch;
  const std::string file = scratch / "settings.json";
  ASSERT_TRUE(platform::write_file(file, "first\r\nlonger content\n").ok());
  // Ten bytes over a longer content, so a write that did not truncate would leave the old tail
  // behind.
  ASSERT_TRUE(platform::write_file(file, "{\"ids\":[]}").ok());
  EXPECT_EQ(platform::read_file(file).value(), "{\"ids\":[]}");  // replaced, not appended
  EXPECT_TRUE(platform::path_exists(file));
  EXPECT_TRUE(platform::is_regular_file(file));
  EXPECT_FALSE(platform::is_directory(file));
  EXPECT_TRUE(platform::is_directory(scratch.path()));
  EXPECT_FALSE(platform::is_regular_file(scratch.path()));
  EXPECT_FALSE(platform::path_exists(scratch / "absent"));
  EXPECT_FALSE(platform::is_regular_file(scratch / "absent"));
  // A device name can be opened like a file, yet it is not a regular one.
  EXPECT_FALSE(platform::is_regular_file("NUL"));
  auto missing = platform::read_file(scratch / "absent");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().kind, ErrorKind::not_found);
  EXPECT_FALSE(platform::read_file(scratch.path()).ok());

  auto out = platform::OutputFile::create(scratch / "log.txt");
  ASSERT_TRUE(out.ok());
  EXPECT_TRUE(out->is_open());
  EXPECT_TRUE(out->write_all("one ").ok());
  EXPECT_TRUE(out->write_all("two\n").ok());
  platform::OutputFile moved = std::move(*out);
  EXPECT_FALSE(out->is_open());
  // The open file is replaced by an empty one before the log is read back, so the content is
  // checked after the writer has let go of it.
  moved = platform::OutputFile();
  EXPECT_EQ(platform::read_file(scratch / "log.txt").value(), "one two\n");
}

TEST(Win32FsTest, LongPathsWork) {
  Scratch scratch;
  std::string deep = scratch.path();
  while (deep.size() < 400) deep = platform::join_path(deep, "a_rather_long_directory_name");
  ASSERT_TRUE(platform::create_directories(deep).ok());
  ASSERT_TRUE(platform::write_file(platform::join_path(deep, "f.txt"), "deep").ok());
  EXPECT_EQ(platform::read_file(platform::join_path(deep, "f.txt")).value(), "deep");
  // Removed here and not left to the destructor, so that the removal of paths beyond the classic
  // limit of 260 characters is checked as well.
  platform::remove_tree(platform::join_path(scratch.path(), "a_rather_long_directory_name"));
  EXPECT_FALSE(
      platform::path_exists(platform::join_path(scratch.path(), "a_rather_long_directory_name")));
}

TEST(Win32FsTest, RemoveTreeTakesReadOnlyEntries) {
  Scratch scratch;
  const std::string home = scratch / "home";
  ASSERT_TRUE(platform::create_directories(home + "\\.claude\\sub").ok());
  ASSERT_TRUE(platform::write_file(home + "\\.claude\\settings.json", "{}").ok());
  ASSERT_TRUE(platform::write_file(home + "\\.claude\\sub\\locked.txt", "x").ok());
  ASSERT_TRUE(platform::write_file(home + "\\top.txt", "x").ok());
  // Mark entries read-only through the system's own tool.
  const Ran attrib = run({"attrib", {"+R", home + "\\.claude\\sub\\locked.txt"}, {}});
  ASSERT_EQ(attrib.exit_code, 0u) << attrib.out << attrib.err;
  const Ran attrib_top = run({"attrib", {"+R", home + "\\top.txt"}, {}});
  ASSERT_EQ(attrib_top.exit_code, 0u);
  const Ran shown = run({"attrib", {home + "\\top.txt"}, {}});
  // Makes sure the attribute was really set, or the removal below would prove nothing. attrib
  // prints the flags before the path, so the text up to the first colon holds the flags and the
  // drive letter, and an R in the directory names cannot match.
  ASSERT_NE(shown.out.substr(0, shown.out.find(':')).find('R'), std::string::npos) << shown.out;
  platform::remove_tree(home);
  EXPECT_FALSE(platform::path_exists(home));
  platform::remove_tree(home);  // nothing there: silently nothing
  platform::remove_tree(scratch / "never\\was");
  // A single file is accepted in place of a directory.
  ASSERT_TRUE(platform::write_file(scratch / "single", "x").ok());
  platform::remove_tree(scratch / "single");
  EXPECT_FALSE(platform::path_exists(scratch / "single"));
}

// A link inside the tree to a directory outside it: the link goes (or at
// worst stays), the outside contents stay. Windows makes a junction with
// mklink; Wine cannot make junctions or links itself, so there the host's
// ln makes a host symbolic link, which Wine shows as a tagless reparse point.
TEST(Win32FsTest, RemoveTreeNeverFollowsALinkOutOfTheTree) {
  Scratch scratch;
  const std::string outside = scratch / "outside";
  const std::string tree = scratch / "tree";
  ASSERT_TRUE(platform::create_directories(outside + "\\nested").ok());
  ASSERT_TRUE(platform::write_file(outside + "\\keep.txt", "keep").ok());
  ASSERT_TRUE(platform::write_file(outside + "\\nested\\keep2.txt", "keep").ok());
  ASSERT_TRUE(platform::create_directories(tree + "\\inner").ok());
  ASSERT_TRUE(platform::write_file(tree + "\\inner\\own.txt", "own").ok());
  const std::string link = tree + "\\inner\\link";

  (void)run({"cmd", {"/c", "mklink", "/J", link, outside}, {}});
  // Turns "Z:\a\b" into "/a/b", which holds because Wine maps Z: to the host's root directory.
  const auto host = [](std::string p) {
    p = p.substr(2);  // drop "Z:"
    for (char& c : p) c = c == '\\' ? '/' : c;
    return p;
  };
  // The host's tool is tried only if mklink made nothing and the tool is visible through Z:, which
  // is not so on an ordinary Windows system.
  const bool host_ln = !platform::path_exists(link) && platform::is_regular_file("Z:\\bin\\ln");
  if (host_ln) {
    ASSERT_EQ(bin_dir.substr(0, 2), "Z:");
    // Wine runs a host program outside its own process handles: the
    // handle it returns cannot be waited on, so wait for the link instead.
    auto ln = platform::spawn_piped({"Z:\\bin\\ln", {"-s", host(outside), host(link)}, {}});
    ASSERT_TRUE(ln.ok()) << ln.error().describe();
    // Waits up to 100 * 50 ms, so 5 s, and leaves the loop as soon as the link appears.
    for (int i = 0; i < 100 && !platform::path_exists(link); ++i) std::this_thread::sleep_for(50ms);
  }
  if (!platform::path_exists(link)) GTEST_SKIP() << "this system can make no directory link";
  // Checked before the removal: with a link that led nowhere, the outside files would survive
  // whatever remove_tree did.
  ASSERT_TRUE(platform::is_regular_file(link + "\\keep.txt")) << "the link does not lead outside";

  platform::remove_tree(tree);
  for (const char* kept : {"\\keep.txt", "\\nested\\keep2.txt"}) {
    auto content = platform::read_file(outside + kept);
    ASSERT_TRUE(content.ok()) << kept << " is gone";
    EXPECT_EQ(*content, "keep");
  }
  // The tree's own file must go even where the link cannot be removed, so one stubborn entry may
  // not stop the rest.
  EXPECT_FALSE(platform::path_exists(tree + "\\inner\\own.txt"));
  if (host_ln) {
    // Wine can remove a host link neither as a file nor as a directory;
    // the host removes it, so that the scratch directory can go.
    auto rm = platform::spawn_piped({"Z:\\bin\\rm", {host(link)}, {}});
    ASSERT_TRUE(rm.ok());
    for (int i = 0; i < 100 && platform::path_exists(link); ++i) std::this_thread::sleep_for(50ms);
  } else {
    // Where mklink made the junction it must be removable, so nothing of the tree may be left.
    EXPECT_FALSE(platform::path_exists(tree));
  }
}

// ---------------------------------------------------------------- the process itself

TEST(Win32ProcessInfoTest, OwnExecutableRandomAndBacktrace) {
  auto self = platform::current_executable();
  ASSERT_TRUE(self.ok());
  // Tied to the name the build gives this program; renaming the target means changing it here and
  // in the backtrace check below.
  EXPECT_EQ(platform::file_name(*self), "win32_platform_test.exe") << *self;
  EXPECT_TRUE(platform::is_absolute_path(*self));
  EXPECT_TRUE(platform::is_regular_file(*self));

  const auto a = platform::os_random_u64();
  const auto b = platform::os_random_u64();
  ASSERT_TRUE(a.has_value() && b.has_value());
  // Two good 64-bit values are equal once in 2^64 draws, so a match means the source repeats
  // itself.
  EXPECT_NE(*a, *b);

  const std::vector<std::string> frames = platform::capture_backtrace(0);
  ASSERT_FALSE(frames.empty());
  // A frame names its module and the offset in it, so the check works without debug symbols.
  EXPECT_NE(frames.front().find("win32_platform_test.exe+0x"), std::string::npos) << frames.front();
}

TEST(Win32ProcessInfoTest, WideArgumentsBecomeWtf8) {
  wchar_t program[] = L"C:\\x\\prog.exe";
  wchar_t lone[] = {L'a', wchar_t(0xD800), L'\0'};
  wchar_t umlaut[] = {wchar_t(0xFC), L'\0'};
  // Built like a real argument vector, with a null pointer at the end that the count of 3 leaves
  // out. The arrays are writable because argv points to non-const characters.
  wchar_t* argv[] = {program, lone, umlaut, nullptr};
  EXPECT_EQ(platform::arguments_from(3, argv),
            (std::vector<std::string>{"C:\\x\\prog.exe", "a\xED\xA0\x80", "\xC3\xBC"}));
}

}  // namespace

#endif  // _WIN32
