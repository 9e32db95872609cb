/*
 * Checks what the harness terminals send for text, colours and resets, and how one of them is
 * chosen for the console. The sequence, attribute and ECMA-48 terminals are built over a
 * RecordingSink, which keeps the bytes and, when given a log, the order of calls. RecordingConsole
 * appends to the same log, so text, flushes and attribute changes can be compared as one list. The
 * later tests change process-wide state instead, the environment or the Windows standard output
 * handle, and hold those changes in scoped objects.
 */
#include "harness/terminal/terminal.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "harness/terminal/attribute_terminal.h"
#include "harness/terminal/ecma48_terminal.h"
#include "harness/terminal/sequence_terminal.h"
#include "harness/terminal/terminfo_description.h"
#include "platform/console.h"
#include "terminfo_test_support.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace harness {
namespace {

using terminal_test::CompiledEntry;
using terminal_test::EnvOverride;
using terminal_test::ScratchDir;

// Keeps what a terminal sends, and the order of writes, flushes and
// attribute changes in one log.
class RecordingSink final : public TerminalSink {
 public:
  explicit RecordingSink(std::vector<std::string>* log = nullptr) : log_(log) {}
  platform::Status write(std::string_view bytes) override {
    // A failed write leaves no trace in the bytes or the log, so both hold only what got through.
    if (fail_writes) return platform::make_error(platform::ErrorKind::broken_pipe, "closed");
    bytes_ += bytes;
    if (log_ != nullptr) log_->push_back("write " + std::string(bytes));
    return platform::Status::success();
  }
  platform::Status flush() override {
    // Logged before the failure check, so a flush that fails still shows up in the log. The
    // attribute terminal's test without a console relies on this.
    if (log_ != nullptr) log_->push_back("flush");
    if (fail_flushes) return platform::make_error(platform::ErrorKind::broken_pipe, "closed");
    return platform::Status::success();
  }
  // Empties the buffer as it hands it over, so the next check sees only what was sent since this
  // one. The log is left alone.
  std::string take() { return std::exchange(bytes_, {}); }

  bool fail_writes = false;
  bool fail_flushes = false;

 private:
  std::string bytes_;
  std::vector<std::string>* log_;
};

// Stands in for the console with a fixed answer: apply() logs the word but does not change what
// read() returns. Unlike the sink's, the log here must not be null.
class RecordingConsole final : public ConsoleAttributes {
 public:
  RecordingConsole(std::optional<std::uint16_t> initial, std::vector<std::string>* log)
      : initial_(initial), log_(log) {}
  std::optional<std::uint16_t> read() override {
    ++reads;
    return initial_;
  }
  void apply(std::uint16_t attributes) override {
    log_->push_back("attributes " + std::to_string(attributes));
  }
  int reads = 0;

 private:
  std::optional<std::uint16_t> initial_;
  std::vector<std::string>* log_;
};

// Without a colour count the "colors" entry is absent altogether, which is not the same as an
// entry of 0.
TerminalDescription description_with(std::map<std::string, std::string, std::less<>> strings,
                                     std::optional<std::uint32_t> colours) {
  TerminalDescription description;
  description.names = {"made"};
  description.strings = std::move(strings);
  if (colours) description.numbers["colors"] = *colours;
  return description;
}

// A colour call's answer: whether the terminal could do it (a colour it
// lacks is no error), and the bytes it sent.
void expect_sent(const platform::Result<bool>& answer, bool done, RecordingSink& sink,
                 std::string_view bytes) {
  // ASSERT leaves only this helper, not the calling test. The bytes are then not taken from the
  // sink and would turn up in the test's next check.
  ASSERT_TRUE(answer.ok()) << answer.error().describe();
  EXPECT_EQ(*answer, done);
  EXPECT_EQ(sink.take(), bytes);
}

// A terminfo expression with two branches: below 8 it sends 3 and the colour, otherwise 9 and the
// colour less 8. So 2 gives "32" and 9 gives "91".
const std::string setaf16 = "\x1b[%?%p1%{8}%<%t3%p1%d%e9%p1%{8}%-%d%;m";

TEST(SequenceTerminalTest, SendsForegroundsWithBrightFallback) {
  RecordingSink sink;
  SequenceTerminal eight(sink, mintty_description());
  EXPECT_EQ(eight.colour_count(), 8u);
  // With eight colours, a bright one falls back to its plain partner 8 lower: 9 becomes 1 and 15
  // becomes 7.
  const std::pair<unsigned, const char*> eight_cases[] = {
      {0, "\x1b[30m"}, {1, "\x1b[31m"}, {7, "\x1b[37m"}, {9, "\x1b[31m"}, {15, "\x1b[37m"}};
  for (const auto& [colour, bytes] : eight_cases) {
    SCOPED_TRACE(colour);
    expect_sent(eight.set_foreground(colour), true, sink, bytes);
  }
  // Past 15 there is no fallback: the answer is a successful false and nothing is sent.
  for (unsigned colour : {16u, 255u}) {
    SCOPED_TRACE(colour);
    expect_sent(eight.set_foreground(colour), false, sink, "");
  }

  // The setab value is a mere placeholder: it has to be present for the terminal to have colours,
  // but setting a foreground does not send it.
  SequenceTerminal sixteen(
      sink, description_with({{"setaf", setaf16}, {"setab", "x"}, {"sgr0", "\x1b[m"}}, 16));
  ASSERT_TRUE(sixteen.set_foreground(9).ok());
  EXPECT_EQ(sink.take(), "\x1b[91m");
  ASSERT_TRUE(sixteen.set_foreground(2).ok());
  EXPECT_EQ(sink.take(), "\x1b[32m");
}

TEST(SequenceTerminalTest, NeedsColorsSetafAndSetabForAnyColour) {
  RecordingSink sink;
  // In turn these lack setab, setaf and the colour count, and have the rest. One gap is enough to
  // bring the count down to 0.
  const TerminalDescription lacking[] = {
      description_with({{"setaf", "\x1b[3%p1%dm"}, {"sgr0", "\x1b[m"}}, 8),
      description_with({{"setab", "\x1b[4%p1%dm"}, {"sgr0", "\x1b[m"}}, 8),
      description_with({{"setaf", "\x1b[3%p1%dm"}, {"setab", "\x1b[4%p1%dm"}, {"sgr0", "\x1b[m"}},
                       std::nullopt),
  };
  for (const TerminalDescription& description : lacking) {
    SequenceTerminal terminal(sink, description);
    EXPECT_EQ(terminal.colour_count(), 0u);
    expect_sent(terminal.set_foreground(1), false, sink, "");
    // The reset follows every coloured word all the same.
    expect_sent(terminal.reset_colour(), true, sink, "\x1b[m");
  }
}

TEST(SequenceTerminalTest, ResetsWithTheFirstOfSgr0SgrOp) {
  RecordingSink sink;
  // The first case has three candidates and sgr0 wins. In the second, sgr is expanded with a first
  // parameter of zero, so the conditional ";7" drops out and "\x1b[0m" remains. The third falls
  // through to op, whose padding mark is not sent.
  const std::pair<TerminalDescription, std::string> cases[] = {
      {description_with({{"sgr0", "A"}, {"sgr", "B"}, {"op", "C"}}, 8), "A"},
      {description_with({{"sgr", "\x1b[0%?%p1%t;7%;m"}, {"op", "C"}}, 8), "\x1b[0m"},
      {description_with({{"op", "\x1b[39;49m$<2>"}}, 8), "\x1b[39;49m"},
  };
  for (const auto& [description, bytes] : cases) {
    SequenceTerminal terminal(sink, description);
    expect_sent(terminal.reset_colour(), true, sink, bytes);
  }
  // With none of the three strings, the reset answers false without an error, like a colour the
  // terminal lacks.
  SequenceTerminal none(sink, description_with({{"setaf", "x"}}, 8));
  expect_sent(none.reset_colour(), false, sink, "");
}

TEST(SequenceTerminalTest, DropsPaddingAndSendsNothingWhenMade) {
  RecordingSink sink;
  SequenceTerminal terminal(
      sink, description_with(
                {{"setaf", "\x1b[3%p1%dm$<2>"}, {"setab", "x"}, {"sgr0", "\x1b(B\x1b[m$<2>"}}, 8));
  EXPECT_EQ(sink.take(), "");
  ASSERT_TRUE(terminal.write("FAILED").ok());
  ASSERT_TRUE(terminal.set_foreground(1).ok());
  ASSERT_TRUE(terminal.reset_colour().ok());
  ASSERT_TRUE(terminal.flush().ok());
  EXPECT_EQ(sink.take(), "FAILED\x1b[31m\x1b(B\x1b[m");
}

TEST(SequenceTerminalTest, ReportsExpansionAndOutputFailures) {
  RecordingSink sink;
  // Both strings fail in expansion: "%d" pops a value that was never pushed, and "%Q" is no known
  // operator. The error comes back from the call that expands the string, not from making the
  // terminal.
  SequenceTerminal broken(sink,
                          description_with({{"setaf", "%d"}, {"setab", "x"}, {"sgr0", "%Q"}}, 8));
  auto colour = broken.set_foreground(1);
  ASSERT_FALSE(colour.ok());
  EXPECT_EQ(colour.error().message, "stack is empty");
  auto reset = broken.reset_colour();
  ASSERT_FALSE(reset.ok());
  EXPECT_EQ(reset.error().message, "unrecognized format option Q");
  // A failed expansion must not leave part of a sequence in the output.
  EXPECT_EQ(sink.take(), "");

  sink.fail_writes = true;
  SequenceTerminal terminal(sink, mintty_description());
  EXPECT_FALSE(terminal.write("x").ok());
  auto failed = terminal.set_foreground(2);
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().kind, platform::ErrorKind::broken_pipe);
  EXPECT_FALSE(terminal.reset_colour().ok());
}

TEST(ConsoleColourTest, MapsColourNumbersToConsoleBits) {
  // Colour numbers have red in bit 0 and blue in bit 2, console bits the other way round; green
  // and the bright bit keep their places. So 3 (binary 011) becomes 6 (110), and 9 (1001) becomes
  // 12 (1100). Swapping twice gives the first number back, which the reverse check below uses.
  const std::uint16_t expected[16] = {0, 4, 2, 6, 1, 5, 3, 7, 8, 12, 10, 14, 9, 13, 11, 15};
  for (unsigned colour = 0; colour < 16; ++colour) {
    EXPECT_EQ(console_colour_bits(colour), expected[colour]) << colour;
    EXPECT_EQ(colour_from_console_bits(expected[colour]), colour) << colour;
  }
  // The foreground goes into the low four bits and the background into the next four, both
  // converted first. For 11 on 9 that is 0xE and 0xC, hence 0xCE.
  EXPECT_EQ(console_attribute_word(2, 0), 0x02);   // green on black
  EXPECT_EQ(console_attribute_word(1, 4), 0x14);   // red on blue
  EXPECT_EQ(console_attribute_word(11, 9), 0xCE);  // bright yellow on bright red
}

TEST(AttributeTerminalTest, ColoursThroughTheConsoleAndRestoresItsDefaults) {
  std::vector<std::string> log;
  RecordingSink sink(&log);
  // Bright yellow (console 0xE) on blue (console 0x1).
  RecordingConsole console(std::uint16_t{0x1E}, &log);
  AttributeTerminal terminal(sink, console);
  // 0xE is 14, which converts back to colour 11; the background 0x1 converts to colour 4.
  EXPECT_EQ(terminal.default_foreground(), 11u);
  EXPECT_EQ(terminal.default_background(), 4u);

  ASSERT_TRUE(terminal.write("test x ... ").ok());
  auto changed = terminal.set_foreground(2);
  ASSERT_TRUE(changed.ok());
  EXPECT_TRUE(*changed);
  ASSERT_TRUE(terminal.write("ok").ok());
  auto reset = terminal.reset_colour();
  ASSERT_TRUE(reset.ok());
  EXPECT_TRUE(*reset);
  ASSERT_TRUE(terminal.set_foreground(9).ok());
  ASSERT_TRUE(terminal.reset_colour().ok());
  // A flush comes before each attribute change, even with no text waiting, because a console
  // colours text as it is printed and buffered words would take on the next colour. The blue
  // background stays: green gives 0x12 = 18, bright red 0x1C = 28, and the reset returns to 0x1E =
  // 30.
  EXPECT_EQ(log, (std::vector<std::string>{"write test x ... ", "flush", "attributes 18",
                                           "write ok", "flush", "attributes 30", "flush",
                                           "attributes 28", "flush", "attributes 30"}));
  // The defaults are read once and kept. A reading taken after a colour change could mistake that
  // colour for the default.
  EXPECT_EQ(console.reads, 1);
}

TEST(AttributeTerminalTest, WithoutAConsoleUsesWhiteOnBlackAndNeverFails) {
  std::vector<std::string> log;
  RecordingSink sink(&log);
  RecordingConsole console(std::nullopt, &log);
  AttributeTerminal terminal(sink, console);
  EXPECT_EQ(terminal.default_foreground(), 7u);
  EXPECT_EQ(terminal.default_background(), 0u);
  // Colour calls carry on after a failed flush: the log below still has the attribute word after
  // each one. The defaults 7 on 0 make the reset word 7, and red gives 4.
  sink.fail_flushes = true;
  auto changed = terminal.set_foreground(1);
  ASSERT_TRUE(changed.ok());
  EXPECT_TRUE(*changed);
  ASSERT_TRUE(terminal.reset_colour().ok());
  EXPECT_EQ(log, (std::vector<std::string>{"flush", "attributes 4", "flush", "attributes 7"}));
  // Only the colour calls pass over output failures; write and flush themselves still report them.
  sink.fail_writes = true;
  EXPECT_FALSE(terminal.write("x").ok());
  EXPECT_FALSE(terminal.flush().ok());
}

TEST(Ecma48TerminalTest, SendsTheSixteenColoursAndTheReset) {
  std::vector<std::string> log;
  RecordingSink sink(&log);
  Ecma48Terminal terminal(sink);
  EXPECT_EQ(sink.take(), "") << "nothing is sent when the terminal is made";
  // The first eight are 30 plus the colour, the bright eight 82 plus the colour: 7 gives 37 and 8
  // gives 90.
  const std::pair<unsigned, const char*> cases[] = {
      {0, "\x1b[30m"},  {1, "\x1b[31m"},  {2, "\x1b[32m"},  {3, "\x1b[33m"},
      {4, "\x1b[34m"},  {5, "\x1b[35m"},  {6, "\x1b[36m"},  {7, "\x1b[37m"},
      {8, "\x1b[90m"},  {9, "\x1b[91m"},  {10, "\x1b[92m"}, {11, "\x1b[93m"},
      {12, "\x1b[94m"}, {13, "\x1b[95m"}, {14, "\x1b[96m"}, {15, "\x1b[97m"},
  };
  for (const auto& [colour, bytes] : cases) {
    SCOPED_TRACE(colour);
    expect_sent(terminal.set_foreground(colour), true, sink, bytes);
  }
  for (unsigned colour : {16u, 99u, 255u}) {
    SCOPED_TRACE(colour);
    expect_sent(terminal.set_foreground(colour), false, sink, "");
  }
  expect_sent(terminal.reset_colour(), true, sink, "\x1b[0m");

  // The sequences go in line with the text, in the order they were asked for.
  log.clear();
  ASSERT_TRUE(terminal.write("test x ... ").ok());
  ASSERT_TRUE(terminal.set_foreground(1).ok());
  ASSERT_TRUE(terminal.write("FAILED").ok());
  ASSERT_TRUE(terminal.reset_colour().ok());
  ASSERT_TRUE(terminal.flush().ok());
  // Unlike the attribute terminal, this one flushes only when asked: its colour changes are bytes
  // in the same stream and cannot overtake the text.
  EXPECT_EQ(log, (std::vector<std::string>{"write test x ... ", "write \x1b[31m", "write FAILED",
                                           "write \x1b[0m", "flush"}));
}

TEST(Ecma48TerminalTest, ReportsOutputFailures) {
  RecordingSink sink;
  sink.fail_writes = true;
  Ecma48Terminal terminal(sink);
  EXPECT_FALSE(terminal.write("x").ok());
  auto colour = terminal.set_foreground(2);
  ASSERT_FALSE(colour.ok());
  EXPECT_EQ(colour.error().kind, platform::ErrorKind::broken_pipe);
  auto reset = terminal.reset_colour();
  ASSERT_FALSE(reset.ok());
  EXPECT_EQ(reset.error().kind, platform::ErrorKind::broken_pipe);
  // A colour past 15 sends nothing, so nothing can fail.
  expect_sent(terminal.set_foreground(16), false, sink, "");
  // The sink fails flushes by a switch of its own, so failing writes alone would let this flush
  // succeed.
  sink.fail_flushes = true;
  EXPECT_FALSE(terminal.flush().ok());
}

// The console fallback: the attribute terminal where the console has
// attributes (Windows), the ECMA-48 one elsewhere.
bool is_console_fallback(ConsoleTerminal* terminal) {
#ifdef _WIN32
  // The cast gives null for another type and for a null pointer, so a missing terminal also counts
  // as no fallback.
  return dynamic_cast<AttributeTerminal*>(terminal) != nullptr;
#else
  return dynamic_cast<Ecma48Terminal*>(terminal) != nullptr;
#endif
}

TEST(OpenConsoleTerminalTest, ChoosesByTheDescriptionFound) {
  ScratchDir scratch;
  CompiledEntry entry;
  // The terminator is added as a character because a "\0" inside the literal would be lost when
  // the string is built from it.
  entry.names = std::string("opened|opened by the test") + '\0';
  // In a compiled entry 0xFFFF marks a number as absent, so the colour count at index 13 is the
  // only one given.
  entry.numbers.assign(14, 0xFFFF);
  entry.numbers[13] = 8;
  entry.set_string(39, "\x1b[m");
  entry.set_string(359, "\x1b[3%p1%dm");
  entry.set_string(360, "\x1b[4%p1%dm");
  // A terminfo directory files an entry under the first letter of its name, here "o".
  scratch.write("db/o/opened", entry.bytes());

  EnvOverride terminfo("TERMINFO", (scratch.path() / "db").string());
  EnvOverride dirs("TERMINFO_DIRS", "");
  // Unset so that a test run started from an MSYS shell takes the same path as any other.
  EnvOverride msyscon("MSYSCON", std::nullopt);
  {
    EnvOverride term("TERM", "opened");
    std::unique_ptr<ConsoleTerminal> terminal = open_console_terminal();
    auto* sequence = dynamic_cast<SequenceTerminal*>(terminal.get());
    ASSERT_NE(sequence, nullptr);
    EXPECT_EQ(sequence->description().names[0], "opened");
    EXPECT_EQ(sequence->colour_count(), 8u);
  }
  {
    EnvOverride term("TERM", "not-there");
    EXPECT_TRUE(is_console_fallback(open_console_terminal().get()));
    // Set only after the check above, which needs an unknown TERM with no MSYSCON. With both, the
    // entry named "cygwin" is used although the database has no "not-there".
    EnvOverride mintty("MSYSCON", "mintty.exe");
    std::unique_ptr<ConsoleTerminal> terminal = open_console_terminal();
    auto* sequence = dynamic_cast<SequenceTerminal*>(terminal.get());
    ASSERT_NE(sequence, nullptr);
    EXPECT_EQ(sequence->description().names[0], "cygwin");
  }
  {
    // MSYSCON by itself is not enough: without TERM the fallback is still chosen.
    EnvOverride term("TERM", std::nullopt);
    EnvOverride mintty("MSYSCON", "mintty.exe");
    EXPECT_TRUE(is_console_fallback(open_console_terminal().get()));
  }
}

TEST(OpenConsoleTerminalTest, WithoutTermTheConsoleTerminalNeverFails) {
  EnvOverride term("TERM", std::nullopt);
  std::unique_ptr<ConsoleTerminal> terminal = open_console_terminal();
  // Has to stop the test on failure, since the terminal is dereferenced from here on. There is no
  // recording sink, so the checks rest on the returned results alone.
  ASSERT_TRUE(is_console_fallback(terminal.get()));
  ASSERT_TRUE(terminal->write("[console terminal] ").ok());
  for (unsigned colour : {1u, 2u, 3u, 9u, 10u, 11u}) {
    auto changed = terminal->set_foreground(colour);
    ASSERT_TRUE(changed.ok());
    EXPECT_TRUE(*changed);
    ASSERT_TRUE(terminal->write("word").ok());
    auto reset = terminal->reset_colour();
    ASSERT_TRUE(reset.ok());
    EXPECT_TRUE(*reset);
    ASSERT_TRUE(terminal->write(" ").ok());
  }
  ASSERT_TRUE(terminal->write("\n").ok());
  EXPECT_TRUE(terminal->flush().ok());
}

TEST(ConsoleNamesTest, RecognisesMsysAndCygwinPseudoTerminalPipes) {
  // The name is judged by its last path component, which must begin with "msys-" or "cygwin-" in
  // lower case and contain "-pty". Hence "\\other\\msys-1-pty\\x" fails, as its last component is
  // "x", while a bare "msys-1-pty" passes.
  const std::pair<const char*, bool> cases[] = {
      {"\\msys-1234-pty0-to-master", true},
      {"\\Device\\NamedPipe\\msys-dd50a72ab4668b33-pty0-to-master", true},
      {"\\cygwin-e022582115c10879-pty4-from-master", true},
      {"msys-1-pty", true},
      {"\\msys-1234-pipe-to-master", false},
      {"\\MSYS-1234-pty0-to-master", false},
      {"\\other\\msys-1-pty\\x", false},
      {"\\x-msys-1-pty", false},
      {"", false},
  };
  for (const auto& [name, expected] : cases) {
    EXPECT_EQ(platform::is_msys_pty_pipe_name(name), expected) << name;
  }
}

#ifdef _WIN32
// Standard output replaced, for the test's duration, by the client end of a
// named pipe of the given name.
class StdoutReplaced {
 public:
  explicit StdoutReplaced(const std::wstring& pipe_name) {
    std::wstring path = L"\\\\.\\pipe\\" + pipe_name;
    // The server end has to exist before the client can open the name. Inbound means that the
    // client writes, which matches GENERIC_WRITE below.
    server_ = CreateNamedPipeW(path.c_str(), PIPE_ACCESS_INBOUND, PIPE_TYPE_BYTE, 1, 4096, 4096, 0,
                               nullptr);
    client_ = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    SetStdHandle(STD_OUTPUT_HANDLE, client_);
  }
  ~StdoutReplaced() {
    // Put back before the closing, so that standard output never refers to a closed handle.
    SetStdHandle(STD_OUTPUT_HANDLE, saved_);
    if (client_ != INVALID_HANDLE_VALUE) CloseHandle(client_);
    if (server_ != INVALID_HANDLE_VALUE) CloseHandle(server_);
  }
  // Both creating calls report failure as INVALID_HANDLE_VALUE, not null. The constructor does not
  // report it, so a test must ask here first.
  bool ready() const { return server_ != INVALID_HANDLE_VALUE && client_ != INVALID_HANDLE_VALUE; }

 private:
  // Initialised before the constructor's body runs, so it holds the handle from before the
  // replacement.
  HANDLE saved_ = GetStdHandle(STD_OUTPUT_HANDLE);
  HANDLE server_ = INVALID_HANDLE_VALUE;
  HANDLE client_ = INVALID_HANDLE_VALUE;
};

TEST(OutputIsTerminalTest, CountsTheMsysPseudoTerminalPipeAsTerminal) {
  // The process id keeps test runs at the same time from colliding, as a pipe name allows just one
  // instance here.
  const std::wstring id = std::to_wstring(GetCurrentProcessId());
  const struct {
    std::wstring pipe;
    bool terminal;
  } cases[] = {
      {L"msys-" + id + L"-pty0-to-master", true},
      {L"cygwin-" + id + L"-pty3-to-master", true},
      {L"msys-" + id + L"-pipe-to-master", false},
      {L"intake-" + id + L"-pty0", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pipe);
    // Lives for one round, so the original output is back before the next pipe takes its place.
    StdoutReplaced pipe(c.pipe);
    ASSERT_TRUE(pipe.ready());
    EXPECT_EQ(output_is_terminal(), c.terminal);
  }
}
#endif

}  // namespace
}  // namespace harness
