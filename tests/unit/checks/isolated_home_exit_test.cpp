// The homes at an early exit, against a real process that ends itself: a
// check caught between making its home and starting its tool.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "checks/target_launch.h"
#include "platform/fs.h"

namespace checks {
namespace {

using namespace std::chrono_literals;

std::string fixture(std::string_view name) {
  return platform::join_path(platform::join_path(INTAKE_TEST_BIN_DIR, "fixtures"),
                             std::string(name) + std::string(platform::executable_suffix));
}

// The value after `key` on the line that starts with it, if there is one.
std::string line_after(std::string_view text, std::string_view key) {
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t end = std::min(text.find('\n', at), text.size());
    const std::string_view line = text.substr(at, end - at);
    if (line.substr(0, key.size()) == key) return std::string(line.substr(key.size()));
    at = end + 1;
  }
  return {};
}

// The exit closes the launch gate before it waits (up to 10 s) for the
// homes. A check that makes its home and only then reaches the closed gate
// must let go of the home at once; held at the gate, it kept the exit
// waiting out the whole grace. The fixture holds that window open; its
// start comes a moment after the exit began, so the gate is closed by then
// in most runs (the race this test must win at least once on Windows; the
// POSIX launch has no gate and always starts). The time bound is far from
// the grace both ways: it tells a wait for the grace from none.
TEST(IsolatedHomeAtExit, ACheckRefusedAtTheLaunchGateLetsGoOfItsHomeAtOnce) {
  constexpr auto well_short_of_the_grace = 7s;
  int runs = 0;
  int refused = 0;
  for (int delay_ms : {50, 100, 200, 400, 50, 100, 200, 400, 800, 800}) {
    if ((runs >= 3 && refused > 0) || HasFailure()) break;
    ++runs;
    SCOPED_TRACE("delay " + std::to_string(delay_ms) + " ms");
    const auto start = std::chrono::steady_clock::now();
    auto ran = TargetCommand(fixture("exit_before_launch")).arg(std::to_string(delay_ms)).run();
    const auto took = std::chrono::steady_clock::now() - start;
    ASSERT_TRUE(ran.ok()) << ran.error().describe();
    const std::string out(ran->stdout_bytes.view());
    EXPECT_EQ(ran->exit_code, 0u) << out;
    EXPECT_LT(took, well_short_of_the_grace) << out;
    const std::string home = line_after(out, "home ");
    ASSERT_FALSE(home.empty()) << out;
    EXPECT_FALSE(platform::path_exists(home)) << out;
    if (!line_after(out, "refused: ").empty()) ++refused;
#ifndef _WIN32
    EXPECT_NE(out.find("\nstarted\n"), std::string::npos) << out;
#endif
  }
  std::fprintf(stderr, "exit before launch: %d runs, the start came after the exit began in %d\n",
               runs, refused);
#ifdef _WIN32
  EXPECT_GT(refused, 0) << "no start came to the closed gate, which shows nothing";
#endif
}

// Every line of `text` that starts with `key`, without the key.
std::vector<std::string> lines_after(std::string_view text, std::string_view key) {
  std::vector<std::string> found;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t end = std::min(text.find('\n', at), text.size());
    const std::string_view line = text.substr(at, end - at);
    if (line.substr(0, key.size()) == key) found.emplace_back(line.substr(key.size()));
    at = end + 1;
  }
  return found;
}

// Runs the fixture, which makes `homes` homes of 400 files each, releases
// them and ends by `mode`; checks that it ended well and that every home it
// made is gone, and returns what it printed.
std::string output_with_every_home_gone(const char* mode, int homes, std::string_view order) {
  TargetCommand command(fixture("exit_after_release"));
  command.arg(mode).arg(std::to_string(homes)).arg("400");
  if (!order.empty()) command.arg(std::string(order));
  auto ran = command.run();
  if (!ran.ok()) {
    ADD_FAILURE() << ran.error().describe();
    return {};
  }
  std::string out(ran->stdout_bytes.view());
  EXPECT_EQ(ran->exit_code, 0u) << out;
  const std::vector<std::string> made = lines_after(out, "home ");
  EXPECT_EQ(made.size(), static_cast<std::size_t>(homes)) << out;
  for (const std::string& home : made) EXPECT_FALSE(platform::path_exists(home)) << home;
  return out;
}

// A home released while its removal runs in the background is still gone
// when the process ends right after, whichever way it ends: the exit waits
// for the remover. The fixture checks right after each release whether
// the home was still there, which shows that the removal did go to the
// background (the race this test must win at least once).
TEST(IsolatedHomeAtExit, TheExitWaitsForTheRemovalsLeftToTheBackground) {
  constexpr int homes = 3;
  int runs = 0;
  int left_to_the_background = 0;
  for (int round = 0; round < 4; ++round) {
    for (const char* mode : {"return", "exit"}) {
      SCOPED_TRACE(std::string(mode) + ", round " + std::to_string(round));
      ++runs;
      const std::string out = output_with_every_home_gone(mode, homes, {});
      left_to_the_background += static_cast<int>(lines_after(out, "there").size());
    }
  }
  std::fprintf(stderr, "exit after release: %d runs, %d of %d homes still there after release\n",
               runs, left_to_the_background, runs * homes);
  EXPECT_GT(left_to_the_background, 0) << "no removal was left to the background";
}

// Homes held at once are those of checks on several workers: each is
// removed by the thread that releases it, as a remover thread would only
// add its own start and end to such a run. So no home is left to the
// background there, and every one is gone at the exit all the same. (Were
// the first release handed to the remover, its home of 400 files would
// still be there right after the release.)
TEST(IsolatedHomeAtExit, HomesHeldAtOnceAreRemovedByTheThreadThatReleasesThem) {
  constexpr int homes = 3;
  for (const char* mode : {"return", "exit"}) {
    SCOPED_TRACE(mode);
    const std::string out = output_with_every_home_gone(mode, homes, "together");
    EXPECT_TRUE(lines_after(out, "there").empty()) << out;
  }
}

}  // namespace
}  // namespace checks
