/*
 * Tests util::quote_windows_command_line in two ways: by exact text, against a corpus and a
 * hand-written table, and by meaning, splitting the built line again with parse_like_c_runtime and
 * comparing the arguments. That parser is itself held against both corpora here. The tests share
 * only constant corpus data, so they can run in any order.
 */
#include "util/windows_quoting.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "tests/data/windows_quoting_corpus.h"
#include "tests/support/c_runtime_parser.h"

namespace {

std::vector<std::string> to_strings(std::span<const std::string_view> views) {
  return {views.begin(), views.end()};
}

TEST(WindowsQuotingTest, EveryCorpusCaseGivesTheMinimalCommandLine) {
  for (const WindowsQuotingCase& c : windows_quoting_corpus) {
    // The space is added unconditionally, so each corpus case needs at least one argument; with
    // none, the built line ends at the program's closing quote.
    const std::string expected = "\"prog\" " + std::string(c.cmdline_minimal);
    EXPECT_EQ(util::quote_windows_command_line("prog", to_strings(c.args)), expected)
        << "case " << c.id;
  }
}

TEST(WindowsQuotingTest, KnownTroubleSpots) {
  struct Case {
    std::vector<std::string> args;
    std::string expected;
  };
  const Case cases[] = {
      {{}, R"("C:\Program Files\jov.exe")"},
      {{"", "x", ""}, R"("C:\Program Files\jov.exe" "" x "")"},
      {{R"(C:\my dir\)"}, R"("C:\Program Files\jov.exe" "C:\my dir\\")"},
      {{R"(a\\b)", R"(a\)"}, R"("C:\Program Files\jov.exe" a\\b a\)"},
      {{R"(say "hi")"}, R"("C:\Program Files\jov.exe" "say \"hi\"")"},
      {{R"(\\"x)"}, R"("C:\Program Files\jov.exe" "\\\\\"x")"},
      {{"new-alarm", "test-id", "+1h", "--", "C:/Program Files/Git/gsd-plan-phase 19"},
       R"("C:\Program Files\jov.exe" new-alarm test-id +1h -- "C:/Program Files/Git/gsd-plan-phase 19")"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(util::quote_windows_command_line(R"(C:\Program Files\jov.exe)", c.args), c.expected);
  }
}

// The reference parser must read real command lines as the C runtime did,
// or the round trip below would prove nothing.
TEST(WindowsQuotingTest, ReferenceParserAgreesWithTheRuntime) {
  for (const WindowsParseCase& c : windows_parse_corpus) {
    EXPECT_EQ(parse_like_c_runtime(c.tail), to_strings(c.parsed)) << "case " << c.id;
  }
  for (const WindowsQuotingCase& c : windows_quoting_corpus) {
    EXPECT_EQ(parse_like_c_runtime(c.cmdline_minimal), to_strings(c.args)) << "case " << c.id;
  }
}

TEST(WindowsQuotingTest, RandomArgumentsSurviveTheRoundTrip) {
  // Few distinct characters, so that quotes, backslash runs and white space
  // meet in every combination.
  constexpr std::string_view alphabet = "\\\"\\ \t\nab\\\"";
  // The fixed seed repeats the same arguments on each run, so a failure can be reproduced.
  std::mt19937_64 rng(20261220);
  for (int round = 0; round < 20000; ++round) {
    std::vector<std::string> args(rng() % 4);
    for (std::string& arg : args) {
      // Length 0 to 8, so empty arguments occur too.
      const std::size_t length = rng() % 9;
      for (std::size_t k = 0; k < length; ++k) arg += alphabet[rng() % alphabet.size()];
    }
    const std::string line = util::quote_windows_command_line("p", args);
    // Must hold before substr(3) below, which drops the quoted program and leaves the parser only
    // the arguments.
    ASSERT_EQ(line.substr(0, 3), "\"p\"");
    ASSERT_EQ(parse_like_c_runtime(std::string_view(line).substr(3)), args) << line;
  }
}

}  // namespace
