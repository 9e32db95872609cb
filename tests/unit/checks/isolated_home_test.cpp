/*
 * Exercises the scratch home given to a checked tool: how it is named and created, how it goes
 * away with its owner, and how build_target_command fills it and returns the command that points
 * the tool at it. Tests that stage name clashes hand create_in a base directory, a generator and a
 * seed callback, while others go through create() and the temporary directory of a ScratchArea.
 * The area, and the variable that locates the tool, have to be set up before a home is made or a
 * command is built from it. The fixture near the end owns one home per test and requires the
 * temporary directory to be empty once that home is dropped.
 */
#include "checks/isolated_home.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "checks/target_lookup.h"
#include "harness/check_contract.h"
#include "platform/env.h"
#include "platform/fs.h"
#include "scratch_area.h"
#include "tests/support/fake_jov_output.h"
#include "tests/support/process_state.h"

namespace checks {
namespace {

namespace fs = std::filesystem;
using test_support::ScratchArea;

// A failed write is recorded without ending the test, so the caller goes on; the error is
// described only when the expectation fails.
void put_file(const std::string& path, std::string_view bytes) {
  platform::Status written = platform::write_file(path, bytes);
  EXPECT_TRUE(written.ok()) << written.error().describe();
}

// The whole name has to match: `.tmpAbc123` passes, while `.tmpAbc12` and `.tmpAbc1234` do not.
// The static pattern is compiled once, on the first call, which matters to the thread further down
// that calls this in a tight loop.
bool is_scratch_name(std::string_view name) {
  static const std::regex pattern(R"(\.tmp[A-Za-z0-9]{6})");
  return std::regex_match(name.begin(), name.end(), pattern);
}

// Counts how often the random source is asked, answering `answer`.
struct CountingSeed {
  // An empty optional stands for a source that gives no seed; such a call is counted all the same.
  std::optional<std::uint64_t> answer;
  int calls = 0;
  // The callable keeps a pointer to this object, so the object must stay in place and outlive
  // every use of it. The tests hold it in a local that lives past the create_in call.
  IsolatedHome::SeedSource source() {
    return [this] {
      ++calls;
      return answer;
    };
  }
};

TEST(IsolatedHomeTest, HomesAreFreshPrivateDirectoriesWithScratchNames) {
  ScratchArea area;
  // All twenty stay owned until the test ends. A home dropped inside the loop would be removed,
  // and the directory checks below would find nothing.
  std::vector<IsolatedHome> homes;
  for (int i = 0; i < 20; ++i) {
    platform::Result<IsolatedHome> home = IsolatedHome::create();
    ASSERT_TRUE(home.ok()) << home.error().describe();
    homes.push_back(std::move(home).value());
  }
  std::vector<std::string> paths;
  for (const IsolatedHome& home : homes) {
    EXPECT_TRUE(platform::is_absolute_path(home.path())) << home.path();
    EXPECT_EQ(fs::path(home.path()).parent_path(), area.temp()) << home.path();
    EXPECT_TRUE(is_scratch_name(platform::file_name(home.path()))) << home.path();
    EXPECT_TRUE(fs::is_directory(home.path()));
    EXPECT_TRUE(fs::is_empty(home.path()));
#ifndef _WIN32
    // The comparison is exact, so a single permission bit for the group or for others fails it.
    EXPECT_EQ(fs::status(home.path()).permissions(), fs::perms::owner_all) << home.path();
#endif
    paths.push_back(home.path());
  }
  // adjacent_find sees only neighbours, so the sort is what brings a repeated name together.
  std::sort(paths.begin(), paths.end());
  EXPECT_EQ(std::adjacent_find(paths.begin(), paths.end()), paths.end()) << "a name came twice";
}

TEST(IsolatedHomeTest, TemporaryDirectoryWithTrailingSeparatorGivesNoDoubledSeparator) {
  ScratchArea area;
  // The base already ends in a separator, so the home must be exactly this text followed by the
  // bare name; a join that added another separator would fail the comparison.
  const std::string with_separator = area.temp().string() + platform::path_separator;
  area.point_temp_at(with_separator);
  platform::Result<IsolatedHome> home = IsolatedHome::create();
  ASSERT_TRUE(home.ok()) << home->path();
  EXPECT_EQ(home->path(), with_separator + std::string(platform::file_name(home->path())));
}

TEST(IsolatedHomeTest, RelativeTemporaryDirectoryIsTakenFromTheCurrentDirectory) {
  ScratchArea area;
  area.point_temp_at("temp");
  // The changed working directory lasts only for the creation. The path is then examined from
  // outside it, where a relative result would no longer lead to the home.
  platform::Result<IsolatedHome> home = [&] {
    const test_support::ScopedCurrentDir in_root(area.root());
    return IsolatedHome::create();
  }();
  ASSERT_TRUE(home.ok()) << home.error().describe();
  EXPECT_TRUE(platform::is_absolute_path(home->path())) << home->path();
  // equivalent compares the directories themselves and not their spelling, so a temporary path
  // that runs through a link still counts as the same place.
  EXPECT_TRUE(fs::equivalent(fs::path(home->path()).parent_path(), area.temp())) << home->path();
}

TEST(IsolatedHomeTest, ScratchNamesUseEveryCharacterOfTheAlphabetAndNoOther) {
  // The set seed makes the draw repeatable. 2000 names of six characters are 12000 draws over 62
  // characters, about 190 for each, so one missing from the alphabet shows as a gap.
  FastRng names(12345);
  std::string seen;
  for (int i = 0; i < 2000; ++i) {
    const std::string name = draw_scratch_name(names);
    ASSERT_TRUE(is_scratch_name(name)) << name;
    // Skips the four characters of `.tmp`, whose dot would otherwise end up in the set.
    seen += name.substr(4);
  }
  std::sort(seen.begin(), seen.end());
  seen.erase(std::unique(seen.begin(), seen.end()), seen.end());
  // Digits, upper case, lower case: that is ASCII order, which the sort produces.
  EXPECT_EQ(seen, "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
}

TEST(IsolatedHomeTest, FirstThreeNamesTakenGivesAHomeFromAReseededGenerator) {
  ScratchArea area;
  const std::string base = area.temp().string();
  // As `start` is const, both create_in calls begin from the state that `probe` copied, so the
  // test knows beforehand which names will be tried.
  const FastRng start(42);
  FastRng probe = start;
  for (int i = 0; i < 3; ++i) {
    // With these names taken, three attempts clash; then the seed source is asked once and the
    // fourth name comes from the new seed.
    fs::create_directory(platform::join_path(base, draw_scratch_name(probe)));
  }
  const std::string fourth_unreseeded = draw_scratch_name(probe);
  FastRng reseeded(0xfeedULL);
  const std::string expected = draw_scratch_name(reseeded);
  // Were the two names equal, the path below could not tell a reseeded generator from one that ran
  // on.
  ASSERT_NE(expected, fourth_unreseeded);

  CountingSeed seed{0xfeedULL};
  platform::Result<IsolatedHome> home = IsolatedHome::create_in(base, start, seed.source());
  ASSERT_TRUE(home.ok()) << home.error().describe();
  EXPECT_EQ(home->path(), platform::join_path(base, expected));
  EXPECT_EQ(seed.calls, 1);

  // A random source that does not answer leaves the generator running on.
  CountingSeed silent{std::nullopt};
  fs::create_directory(platform::join_path(base, fourth_unreseeded + "x"));
  // The same three names clash again. Without a seed the sequence continues, and its fourth name
  // is still free because the first home went to the reseeded name.
  platform::Result<IsolatedHome> other = IsolatedHome::create_in(base, start, silent.source());
  ASSERT_TRUE(other.ok()) << other.error().describe();
  EXPECT_EQ(other->path(), platform::join_path(base, fourth_unreseeded));
  EXPECT_EQ(silent.calls, 1);
}

TEST(IsolatedHomeTest, ConcurrentCreationsThatClashEachGetAHomeOfTheirOwn) {
  ScratchArea area;
  const std::string base = area.temp().string();
  constexpr int kThreads = 8;
  // Each thread fills only the slot of its own index and the vector is not resized meanwhile, so
  // the slots need no lock. The optional lets a slot stand empty until then.
  std::vector<std::optional<platform::Result<IsolatedHome>>> homes(kThreads);
  {
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
      // Every thread draws the same names until it reseeds.
      threads.emplace_back([&homes, &base, i] {
        // All threads start from seed 5 and race for the same names. One that loses three times
        // goes on from 1000 plus its index, 1000 to 1007, which takes it off the shared sequence.
        homes[static_cast<std::size_t>(i)].emplace(IsolatedHome::create_in(
            base, FastRng(5), [i] { return std::optional<std::uint64_t>(1000 + i); }));
      });
    }
    // The join has to come before the block ends, as destroying a joinable std::thread terminates
    // the process. It also puts every write to the slots before the reads below.
    for (std::thread& t : threads) t.join();
  }
  std::vector<std::string> paths;
  for (auto& home : homes) {
    ASSERT_TRUE(home.has_value() && home->ok()) << home->error().describe();
    paths.push_back((*home)->path());
  }
  std::sort(paths.begin(), paths.end());
  EXPECT_EQ(std::adjacent_find(paths.begin(), paths.end()), paths.end());
  // Eight homes and eight entries: no lost attempt left a directory behind.
  EXPECT_EQ(area.temp_entries().size(), static_cast<std::size_t>(kThreads));
}

TEST(IsolatedHomeTest, RandomSourceIsNotAskedWhenAnEarlyAttemptSucceeds) {
  ScratchArea area;
  // The base is empty, so the first name drawn is free and no clash leads to the seed source.
  CountingSeed seed{7};
  platform::Result<IsolatedHome> home =
      IsolatedHome::create_in(area.temp().string(), FastRng(1), seed.source());
  ASSERT_TRUE(home.ok());
  EXPECT_EQ(seed.calls, 0);
}

TEST(IsolatedHomeTest, MissingBaseFailsAtOnceNamingTheAttemptedPath) {
  ScratchArea area;
  const std::string base = (area.root() / "missing").string();
  FastRng probe(99);
  // The probe has the same seed as the call below, so this is the very path of the first attempt.
  // An error naming any other path would mean that a further name had been tried.
  const std::string first = platform::join_path(base, draw_scratch_name(probe));
  CountingSeed seed{1};
  platform::Result<IsolatedHome> home = IsolatedHome::create_in(base, FastRng(99), seed.source());
  ASSERT_FALSE(home.ok());
  EXPECT_EQ(home.error().kind, platform::ErrorKind::not_found) << home.error().describe();
  EXPECT_EQ(home.error().path, first);
  EXPECT_NE(home.error().describe().find(first), std::string::npos) << home.error().describe();
  EXPECT_EQ(seed.calls, 0) << "retried after an error that is not a clash";
  EXPECT_FALSE(fs::exists(base));
}

TEST(IsolatedHomeTest, CreateThroughMissingTemporaryDirectoryReportsIt) {
  ScratchArea area;
  const std::string base = (area.root() / "gone").string();
  area.point_temp_at(base);
  platform::Result<IsolatedHome> home = IsolatedHome::create();
  ASSERT_FALSE(home.ok());
  // The name under the base is not known here, so only the parent of the reported path can be
  // compared.
  EXPECT_EQ(platform::parent_path(home.error().path), base) << home.error().describe();
}

TEST(IsolatedHomeTest, ReleaseRemovesTheWholeTreeAndNothingOutsideIt) {
  ScratchArea area;
  const fs::path outside = area.root() / "outside";
  fs::create_directories(outside / "keep");
  put_file((outside / "keep" / "precious.txt").string(), "keep me");
  std::string path;
  {
    platform::Result<IsolatedHome> home = IsolatedHome::create();
    ASSERT_TRUE(home.ok());
    // Copied out because the home ends with this block and the path is looked up after that.
    path = home->path();
    const fs::path root = path;
    fs::create_directories(root / "a" / "b" / "c");
    put_file((root / "a" / "b" / "c" / "deep.txt").string(), "x");
    fs::create_directories(root / "locked" / "inner");
    put_file((root / "locked" / "file.txt").string(), "x");
    put_file((root / "locked" / "inner" / "file.txt").string(), "x");
    put_file((root / "read-only.txt").string(), "x");
    // On POSIX a deletion depends on the mode of the directory, not of the file; on Windows the
    // read-only attribute can itself stand in the way.
    fs::permissions(root / "read-only.txt", fs::perms::owner_read);
#ifndef _WIN32
    // Directories that cannot be written, or not even listed.
    fs::permissions(root / "locked" / "inner", fs::perms::owner_read | fs::perms::owner_exec);
    // Read and search without write: the contents can be listed, but an ordinary user can unlink
    // nothing here until the write permission is back, on `locked` and on `inner` alike.
    fs::permissions(root / "locked", fs::perms::owner_read | fs::perms::owner_exec);
    fs::create_directories(root / "closed");
    put_file((root / "closed" / "file.txt").string(), "x");
    // Comes after the file is put inside, which these permissions would have prevented.
    fs::permissions(root / "closed", fs::perms::none);
    // The removal has to unlink the link itself; following it would delete `precious.txt` in the
    // outside tree.
    fs::create_directory_symlink(outside, root / "link-to-outside");
    fs::create_symlink(outside / "keep" / "precious.txt", root / "link-to-file");
    fs::create_symlink(root / "nowhere", root / "dangling");
#endif
  }
  // symlink_status does not follow links, so even a dangling link left at the path would be
  // noticed.
  EXPECT_FALSE(fs::exists(fs::symlink_status(path))) << path;
  EXPECT_TRUE(area.temp_entries().empty());
  std::string kept;
  // Asserted because the next line dereferences the result of the read without a check.
  ASSERT_TRUE(fs::exists(outside / "keep" / "precious.txt"));
  EXPECT_EQ(*platform::read_file((outside / "keep" / "precious.txt").string()), "keep me");
}

TEST(IsolatedHomeTest, MovedHomeIsRemovedOnceByItsLastOwner) {
  ScratchArea area;
  platform::Result<IsolatedHome> first = IsolatedHome::create();
  platform::Result<IsolatedHome> second = IsolatedHome::create();
  ASSERT_TRUE(first.ok() && second.ok());
  const std::string first_path = first->path();
  const std::string second_path = second->path();
  {
    // The moved-from home stays inside `first` until the test ends, while the directory now
    // belongs to `moved` alone.
    IsolatedHome moved = std::move(first).value();
    EXPECT_EQ(moved.path(), first_path);
    EXPECT_TRUE(fs::is_directory(first_path));
    // `moved` was the only owner of the first directory, so the assignment itself has to remove
    // it; afterwards nothing would know its path.
    moved = std::move(second).value();
    EXPECT_FALSE(fs::exists(first_path)) << "the home given up by assignment was not removed";
    EXPECT_TRUE(fs::is_directory(second_path));
  }
  EXPECT_FALSE(fs::exists(second_path));
  EXPECT_TRUE(area.temp_entries().empty());
}

// Another thread renames each new home away and puts a stand-in in its
// place (a link to an outside directory, or another directory) while the
// home is being filled. Nothing ever reaches the stand-in: the state goes
// into the directory that was made, and a home whose path no longer names
// it is refused before its path could be handed to the tool. Runs until
// the attacker has got in before that check kWins times.
struct StandIn {
  // gtest builds the test name from this text, which limits it to letters, digits and underscores.
  const char* kind;
  bool link;
};

class HomeReplacedWhileFilledTest : public ::testing::TestWithParam<StandIn> {};

TEST_P(HomeReplacedWhileFilledTest, NothingReachesTheStandIn) {
#ifdef _WIN32
  if (GetParam().link) GTEST_SKIP() << "links need a privilege on Windows";
#endif
  ScratchArea area;
  // With a tool that can be located, a CheckFailure below comes from the home and not from the
  // lookup.
  platform::env_set("CHECK_TOOL_EXE_jov", test_support::fake_jov_path());
  const fs::path base = area.temp();
  // Lies beside the scanned base, so homes moved here are not picked up again.
  const fs::path aside = area.root() / "aside";
  const fs::path outside = area.root() / "outside";
  fs::create_directories(aside);
  fs::create_directories(outside);
  // Both threads use these two while they run, hence the atomics; the paths and the parameter are
  // settled before the thread starts.
  std::atomic<bool> stop{false};
  std::atomic<int> swaps{0};
  std::thread attacker([&] {
    // Entries vanish while this thread looks at them, and the calls given this error code report
    // that here instead of throwing.
    std::error_code ec;
    while (!stop.load()) {
      for (const auto& entry : fs::directory_iterator(base, ec)) {
        const fs::path path = entry.path();
        if (!is_scratch_name(path.filename().string()) || fs::is_symlink(path, ec)) continue;
        if (fs::exists(path / "stand-in", ec)) continue;
        // The swap count keeps the targets apart even if a name comes again: after 7 swaps
        // `.tmpAbc123` is moved to `.tmpAbc1237`.
        fs::rename(path, aside / (path.filename().string() + std::to_string(swaps.load())), ec);
        // Going on after a failed rename could write the marker into a home that is still in its
        // place.
        if (ec) continue;
        if (GetParam().link) {
          fs::create_directory_symlink(outside, path, ec);
        } else {
          fs::create_directory(path, ec);
          std::ofstream(path / "stand-in").put('x');
        }
        ++swaps;
      }
    }
  });
  // Twenty wins end the run, or else 20000 tries do. Only one win is demanded at the end, since
  // scheduling decides how often a swap lands in time.
  constexpr int kWins = 20;
  constexpr int kMaxTries = 20000;
  int tries = 0;
  int wins = 0;
  for (; tries < kMaxTries && wins < kWins; ++tries) {
    platform::Result<IsolatedHome> home = IsolatedHome::create_in(
        base.string(), FastRng(static_cast<std::uint64_t>(tries) + 1), [] { return std::nullopt; });
    if (!home.ok()) {
      // Replaced between its creation and its opening: refused there.
      ++wins;
      continue;
    }
    // A build that throws nothing means that no swap was noticed; it counts as neither win nor
    // failure, and the home is dropped at the end of the iteration.
    try {
      (void)build_target_command(*home);
    } catch (const harness::CheckFailure& failure) {
      // Refused, at the check or (where the system resolves a handle's
      // relative names by its path) at a step that met the stand-in.
      const std::string& message = failure.message();
      EXPECT_TRUE(message.find("no longer names the directory made for it") != std::string::npos ||
                  message.find("in the way") != std::string::npos)
          << message;
      ++wins;
    }
    std::error_code ec;
    EXPECT_TRUE(fs::is_empty(outside, ec)) << "written through the stand-in link";
    // Leaves by break so that the thread is still stopped and joined; returning from here would
    // destroy it while joinable and terminate the process.
    if (::testing::Test::HasFailure()) break;
  }
  // The thread must have ended before the base is listed, or entries could still change under the
  // loop.
  stop = true;
  attacker.join();
  // The homes that stayed at their paths are gone; what is left there are
  // the stand-ins, as the attacker made them.
  for (const auto& entry : fs::directory_iterator(base)) {
    if (entry.is_symlink()) continue;
    std::vector<std::string> names;
    for (const auto& inner : fs::directory_iterator(entry.path())) {
      names.push_back(inner.path().filename().string());
    }
    // Exactly the marker: a `.claude` or `hux` in here would mean that the state had followed the
    // path instead of the directory that was made.
    EXPECT_EQ(names, std::vector<std::string>{"stand-in"}) << entry.path();
  }
  std::printf("[ %s ] attacker got in before the check %d times in %d tries (%d swaps)\n",
              GetParam().kind, wins, tries, swaps.load());
  EXPECT_GE(wins, 1) << "the race was never won: nothing was shown";
}

INSTANTIATE_TEST_SUITE_P(StandIns, HomeReplacedWhileFilledTest,
                         ::testing::Values(StandIn{"link", true}, StandIn{"directory", false}),
                         [](const auto& p) { return std::string(p.param.kind); });

TEST(SettingsTextTest, WindowsBuildPathBecomesTheExactSettingsFile) {
  const std::string text = settings_text("C:\\a\\b\\jov.exe");
  // A backslash starts an escape in JSON, so the path goes in with forward slashes. The text ends
  // without a newline.
  EXPECT_EQ(text, R"({"env":{"JOV":"C:/a/b/jov.exe","LIVE":"C:/a/b/jov.exe live"},"hooks":{}})");
  // The path has 14 characters and appears twice, which with 44 of surrounding text makes 72.
  EXPECT_EQ(text.size(), 72U);
}

TEST(SettingsTextTest, LengthIsFortyFourPlusTwiceThePath) {
  // The empty path leaves the bare 44, and the 12 characters of `/usr/bin/jov` give 68. Doubling
  // the three backslashes of the last path, instead of replacing them, would add six characters
  // over its two places.
  for (std::string_view path : {"", "/usr/bin/jov", "Z:\\build dir\\bin\\jov.exe"}) {
    const std::string text = settings_text(path);
    EXPECT_EQ(text.size(), 44 + 2 * path.size()) << path;
    EXPECT_EQ(text.find('\\'), std::string::npos) << text;
    EXPECT_EQ(text.back(), '}') << text;
  }
}

// The home as build_target_command leaves it, with the fake tool located.
class BuildTargetCommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::env_set("CHECK_TOOL_EXE_jov", test_support::fake_jov_path());
    platform::Result<IsolatedHome> made = IsolatedHome::create();
    // A fatal failure in SetUp keeps gtest from running the test body, which uses home_ without
    // checking it.
    ASSERT_TRUE(made.ok()) << made.error().describe();
    home_.emplace(std::move(made).value());
  }
  void TearDown() override {
    // Dropped by hand, because members are destroyed only after TearDown, too late for the check
    // that follows.
    home_.reset();
    EXPECT_TRUE(area_.temp_entries().empty()) << "a scratch home was left behind";
  }

  std::string in_home(std::string_view relative) const {
    return (fs::path(home_->path()) / relative).string();
  }

  // Members are destroyed in reverse order, so the area outlives any home still held.
  ScratchArea area_;
  std::optional<IsolatedHome> home_;
};

TEST_F(BuildTargetCommandTest, PopulatesTheHomeAndPointsTheToolAtIt) {
  const TargetCommand command = build_target_command(*home_);
  std::vector<std::string> entries;
  for (const auto& entry : fs::recursive_directory_iterator(home_->path())) {
    // Relative names with forward slashes let one expected list serve all platforms; the sort is
    // needed because the iteration order is unspecified.
    entries.push_back(fs::relative(entry.path(), home_->path()).generic_string());
  }
  std::sort(entries.begin(), entries.end());
  EXPECT_EQ(entries, (std::vector<std::string>{".claude", ".claude/LIVE_AGENT_IDS.json",
                                               ".claude/settings.json", "hux"}));
  EXPECT_TRUE(fs::is_directory(in_home("hux")));
  EXPECT_EQ(*platform::read_file(in_home(".claude/settings.json")),
            settings_text(jov_build_path()));
  EXPECT_EQ(*platform::read_file(in_home(".claude/LIVE_AGENT_IDS.json")),
            R"({"ids":[],"last_used":""})");

  const std::string& home = home_->path();
  const std::string hux = home + platform::path_separator + "hux";
  using Overrides = std::vector<std::pair<std::string, std::string>>;
  // The order of the overrides is compared too, so a reordering in build_target_command shows up
  // here.
  EXPECT_EQ(command.environment(),
            (Overrides{{"HOME", home}, {"USERPROFILE", home}, {"HUX_HOME", hux}}));
  EXPECT_EQ(command.program(), test_support::fake_jov_path());
  EXPECT_TRUE(command.arguments().empty());
  EXPECT_FALSE(command.input().has_value());
}

TEST_F(BuildTargetCommandTest, BuildPathIsTheToolOfThisBuildWithForwardSlashes) {
  const std::string_view build_path = jov_build_path();
  const std::string tool_file = std::string("jov") + std::string(platform::executable_suffix);
  // Without this the subtraction below would wrap round for a path shorter than the file name.
  ASSERT_GE(build_path.size(), tool_file.size());
  EXPECT_EQ(build_path.substr(build_path.size() - tool_file.size()), tool_file);
  EXPECT_TRUE(platform::is_absolute_path(build_path)) << build_path;
}

TEST_F(BuildTargetCommandTest, ExistingStateIsReplacedNotAppendedTo) {
  fs::create_directories(in_home(".claude"));
  fs::create_directories(in_home("hux"));
  // The old text has to be longer than the new one, so that a write which did not cut the file
  // would leave a tail of x's. For the settings that holds up to a build path of 227 characters,
  // which gives 498 bytes.
  const std::string long_text(500, 'x');
  put_file(in_home(".claude/settings.json"), long_text);
  put_file(in_home(".claude/LIVE_AGENT_IDS.json"), long_text);
  (void)build_target_command(*home_);
  EXPECT_EQ(*platform::read_file(in_home(".claude/settings.json")),
            settings_text(jov_build_path()));
  EXPECT_EQ(*platform::read_file(in_home(".claude/LIVE_AGENT_IDS.json")),
            R"({"ids":[],"last_used":""})");
}

TEST_F(BuildTargetCommandTest, ChildSeesTheHomeVariables) {
  const std::string record = (area_.root() / "record.txt").string();
  platform::env_set("FAKE_JOV_RECORD", record);
  // Running the command shows what reaches the child, where the first test of this fixture looks
  // only at the overrides held in the command.
  platform::Result<TargetOutput> ran = build_target_command(*home_).run();
  // Unset ahead of the assertion, which would return from the test and leave the variable set for
  // later ones.
  platform::env_unset("FAKE_JOV_RECORD");
  ASSERT_TRUE(ran.ok()) << ran.error().describe();
  const std::string text = *platform::read_file(record);
  const test_support::Record seen = test_support::parse_record(text);
  const std::string& home = home_->path();
  EXPECT_EQ(seen.get("env HOME"), home) << text;
  EXPECT_EQ(seen.get("env USERPROFILE"), home) << text;
  EXPECT_EQ(seen.get("env HUX_HOME"), home + platform::path_separator + "hux") << text;
}

TEST_F(BuildTargetCommandTest, MissingToolFailsAfterTheStateWasWritten) {
  const std::string missing = (area_.root() / "no-such-jov").string();
  platform::env_set("CHECK_TOOL_EXE_jov", missing);
  try {
    (void)build_target_command(*home_);
    FAIL() << "a missing tool was accepted";
  } catch (const harness::CheckFailure& failure) {
    // The expected text is made from the same error type and wrapper, so it follows their wording;
    // the next check makes sure that the path is really in it.
    EXPECT_EQ(failure.message(),
              harness::unexpected_error_message(TargetLookupError{missing}.describe()));
    EXPECT_NE(failure.message().find(missing), std::string::npos) << failure.message();
  }
  // The lookup comes after the writing, so its failure leaves a filled home, which TearDown then
  // removes.
  EXPECT_TRUE(fs::is_regular_file(in_home(".claude/settings.json")));
  EXPECT_TRUE(fs::is_regular_file(in_home(".claude/LIVE_AGENT_IDS.json")));
  EXPECT_TRUE(fs::is_directory(in_home("hux")));
}

TEST_F(BuildTargetCommandTest, HomeThatCannotTakeTheStateFailsAtTheFirstStep) {
  // A file where the settings directory belongs.
  put_file(in_home(".claude"), "not a directory");
  try {
    (void)build_target_command(*home_);
    FAIL() << "settings written into a file";
  } catch (const harness::CheckFailure& failure) {
    // rfind from position 0 matches only at the start. Just the wrapper's prefix is compared, as
    // the system's words after it differ between platforms.
    EXPECT_EQ(failure.message().rfind(harness::unexpected_error_message(""), 0), 0U)
        << failure.message();
    EXPECT_EQ(failure.where().file,
              "checks" + std::string(1, platform::path_separator) + "isolated_home.cpp");
  }
  // `hux` would be made by a later step, so its absence shows that the first failure ended the
  // work.
  EXPECT_FALSE(fs::exists(in_home("hux"))) << "went on after a failed step";
}

}  // namespace
}  // namespace checks
