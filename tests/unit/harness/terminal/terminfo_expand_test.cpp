/*
 * Checks the expander for the terminfo parameter language and the routine that strips padding
 * delays. Tables pair a capability string and its parameters with the exact output or error
 * message. Parameters reach the output by way of a stack: %p pushes one, operators pop and push,
 * and formats such as %d pop and print. Variables named by capital letters live in an
 * ExpansionVariables object that can be carried from one call to the next.
 */
#include "harness/terminal/terminfo_expand.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace harness {
namespace {

using Params = std::vector<CapabilityParameter>;

struct ExpansionCase {
  const char* capability;
  Params parameters;
  std::string expected;
};

TEST(ExpandCapabilityTest, ExpandsTheParameterLanguage) {
  // Some rows fix less obvious rules. %i adds 1 to the first two parameters only, so 1, 2, 3 print
  // as 2;3;3. %c sends the low byte, so 256 + 66 gives "B", but a 0 is sent as \x80. That expected
  // string is split in two because "\x80B" would be read as one longer hex escape. Sums wrap at 32
  // bits, so 2147483647 + 1 prints as -2147483648.
  const ExpansionCase cases[] = {
      {"plain \x1b[m", {}, "plain \x1b[m"},
      {"\x1b[3%p1%dm", {1}, "\x1b[31m"},
      {"%p2%d;%p1%d", {3, 4}, "4;3"},
      {"%p9%d", {1, 2, 3, 4, 5, 6, 7, 8, 9}, "9"},
      {"%p5%d", {1}, "0"},  // missing parameters are 0
      {"%{42}%d %{0}%d %{2147483647}%d", {}, "42 0 2147483647"},
      {"%'A'%d %'%'%c", {}, "65 %"},
      {"%p1%l%d", {std::string("four")}, "4"},
      // binary operators take y from the top, then x: x op y
      {"%{7}%{2}%-%d %{7}%{2}%/%d %{7}%{2}%m%d", {}, "5 3 1"},
      {"%{7}%{2}%+%d %{7}%{2}%*%d", {}, "9 14"},
      {"%{6}%{3}%&%d %{6}%{3}%|%d %{6}%{3}%^%d", {}, "2 7 5"},
      {"%{1}%{2}%<%d %{1}%{2}%>%d %{2}%{2}%=%d", {}, "1 0 1"},
      {"%{1}%{0}%A%d %{1}%{0}%O%d %{0}%!%d %{0}%~%d", {}, "0 1 1 -1"},
      {"%{1}%{0}%/%d %{1}%{0}%m%d", {}, "0 0"},  // no trap on division by zero
      {"%p1%{1}%+%d", {2147483647}, "-2147483648"},
      {"%i%p1%d;%p2%d;%p3%d", {1, 2, 3}, "2;3;3"},
      {"%i%p1%s", {std::string("s")}, "s"},
      {"%p1%Pa%ga%ga%+%d", {21}, "42"},
      {"%p1%PZ%gZ%d", {5}, "5"},
      {"%gb%d", {}, "0"},
      {"%?%p1%tyes%eno%;", {1}, "yes"},
      {"%?%p1%tyes%eno%;", {0}, "no"},
      {"%?%p1%tyes%;.", {0}, "."},
      {"%?%p1%{1}%=%tone%e%p1%{2}%=%ttwo%eother%;", {2}, "two"},
      {"%?%p1%{1}%=%tone%e%p1%{2}%=%ttwo%eother%;", {5}, "other"},
      {"%?%p1%t%?%p2%tA%eB%;%eC%;", {1, 0}, "B"},
      {"%?%p1%t%?%p2%tA%eB%;%eC%;", {0, 1}, "C"},
      {"%?%p1%t%?%p2%tA%eB%;x%eC%;y", {1, 1}, "Axy"},
      {"%p1%d%%", {5}, "5%"},
      {"%p1%o %p1%x %p1%X", {255}, "377 ff FF"},
      {"%p1%#o %p1%#x %p1%#X %p2%#x %p2%#o", {8, 0}, "010 0x8 0X8 0 0"},
      {"%p1%x", {-1}, "ffffffff"},
      {"[%p1%5d][%p1%:-5d][%p1%05d][%p1%.3d][%p1%5.3d]", {42}, "[   42][42   ][00042][042][  042]"},
      {"[%p1%:+d][%p1% d][%p2%:+d][%p2% d]", {7, -7}, "[+7][ 7][-7][-7]"},
      {"[%p1%.0d][%p1%3.0d]", {0}, "[][   ]"},
      {"[%p1%s][%p1%6s][%p1%:-6s][%p1%.2s][%p1%4.1s]",
       {std::string("term")},
       "[term][  term][term  ][te][   t]"},
      {"%p1%c%p2%c%p3%c",
       {65, 0, 256 + 66},
       "A\x80"
       "B"},
      {"%p1%5c", {65}, "A"},
      {"%p1%d", {std::string("text")}, "0"},
      {"trailing %", {}, "trailing "},
  };
  for (const ExpansionCase& c : cases) {
    auto expanded = expand_capability(c.capability, c.parameters);
    ASSERT_TRUE(expanded.ok()) << c.capability << ": " << expanded.error().message;
    EXPECT_EQ(*expanded, c.expected) << c.capability;
  }
}

TEST(ExpandCapabilityTest, StaticVariablesOutliveOneExpansion) {
  ExpansionVariables variables;
  const Params nine = {9};
  // Stores 9 in both A and a. Only the capital one is kept in variables, so the next expansion
  // prints "9,0".
  ASSERT_TRUE(expand_capability("%p1%PA%p1%Pa", nine, variables).ok());
  auto later = expand_capability("%gA%d,%ga%d", {}, variables);
  ASSERT_TRUE(later.ok());
  EXPECT_EQ(*later, "9,0");
  // The overload without a variables argument starts from zeros and sees nothing of the 9 stored
  // above.
  auto fresh = expand_capability("%gA%d", {});
  ASSERT_TRUE(fresh.ok());
  EXPECT_EQ(*fresh, "0");
}

TEST(ExpandCapabilityTest, FailsWithItsMessage) {
  // The loop passes the single number 3 to each case. "%d" still finds an empty stack, because a
  // parameter is not on it until %p pushes it, and "%p1%s" fails because a number was pushed where
  // a string is needed. 2147483648 is one more than a 32-bit signed integer can hold.
  const std::pair<const char*, const char*> cases[] = {
      {"%d", "stack is empty"},
      {"%{1}%+", "stack is empty"},
      {"%!", "stack is empty"},
      {"%PA", "stack is empty"},
      {"%?%t", "stack is empty"},
      {"%c", "stack is empty"},
      {"%l", "stack is empty"},
      {"%:-5d", "stack is empty"},
      {"%p1%l", "a non-str was used with %l"},
      {"%p0", "bad param number"},
      {"%pa", "bad param number"},
      {"%p", "bad param number"},
      {"%'a", "malformed character constant"},
      {"%'ab'", "malformed character constant"},
      {"%'", "malformed character constant"},
      {"%{2147483648}", "int constant too large"},
      {"%{99999999999999999999}", "int constant too large"},
      {"%{12a}", "bad int constant"},
      {"%{-1}", "bad int constant"},
      {"%{12", "bad int constant"},
      {"%p1%10001d", "format width overflow"},
      {"%p1%.10001d", "format precision overflow"},
      {"%p1%5", "invalid format specifier"},
      {"%p1%5q", "invalid format specifier"},
      {"%p1%:#-z", "invalid format specifier"},
      {"%p1%P!", "bad variable name in %P"},
      {"%p1%P", "bad variable name in %P"},
      {"%g1", "bad variable name in %g"},
      {"%g", "bad variable name in %g"},
      {"%Z", "unrecognized format option Z"},
      {"%p1%$", "unrecognized format option $"},
      {"%p1%s", "non-number on stack with %s"},
      {"%p1%:-10s", "non-number on stack with %s"},
  };
  for (const auto& [capability, message] : cases) {
    auto expanded = expand_capability(capability, Params{std::int32_t{3}});
    ASSERT_FALSE(expanded.ok()) << capability;
    EXPECT_EQ(expanded.error().message, message) << capability;
  }
}

TEST(StripPaddingTest, DropsDelaysWhereTheOutputRoutineDoes) {
  // A delay is "$<", a number with an optional fraction and an optional "*" or "/", then one
  // closing character. In "A$<5x>B" the x is taken as that character, so the real ">" stays and
  // "A>B" results. "A$<5B" contains no ">" at all and is left whole, as is "A$$<5>B", where a
  // second "$" follows the first.
  const std::pair<const char*, const char*> cases[] = {
      {"\x1b[H\x1b[2J$<50>", "\x1b[H\x1b[2J"},
      {"A$<.5>B", "AB"},
      {"A$<5*/>B", "AB"},
      {"A$<1.25*>B", "AB"},
      // whatever ends the number is taken for the closing '>'
      {"A$<5x>B", "A>B"},
      {"A$<5.x>B", "A>B"},
      {"$<3a>bc>", ">bc>"},
      {"A$<5>>B", "A>B"},
      // not a delay: sent as text
      {"A$<>B", "A$<>B"},
      {"A$<x>B", "A$<x>B"},
      {"A$<5B", "A$<5B"},
      {"A$$<5>B", "A$$<5>B"},
      {"A$", "A$"},
      {"A$<", "A$<"},
      {"cost $5", "cost $5"},
  };
  for (const auto& [input, expected] : cases) {
    EXPECT_EQ(strip_padding(input), expected) << input;
  }
}

}  // namespace
}  // namespace harness
