// The tree removal against hostile trees: nested deeper than a stack or a
// descriptor table could follow, and directories swapped for links while
// the removal runs. The tree_swapping_jov fixture builds and races the
// trees in a process of its own (so that a descriptor limit and another
// user apply to it alone) and removes them with platform::remove_tree_checked
// on a thread with the smallest stack; the checker runs are the same trees
// as the homes of real checks.
#include <gtest/gtest.h>
#ifdef _WIN32
// Only to hold an entry in place and to look at marks from the outside.
#include <windows.h>
#else
// Only to narrow the descriptors the removal may open.
#include <fcntl.h>
#include <sys/resource.h>
#endif

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/env.h"
#include "platform/fs.h"
#include "platform/process.h"
#include "platform/tree_removal_stats.h"
#ifdef _WIN32
#include "platform/win32/wide.h"
#endif

namespace {

namespace fs = std::filesystem;

const std::string bin_dir = INTAKE_TEST_BIN_DIR;

// A fresh directory under `base` (the temporary directory by default),
// removed with everything in it at the end of the test.
class ScratchDir {
 public:
  explicit ScratchDir(std::string base = platform::temp_directory().value()) {
    std::random_device seed;
    for (int attempt = 0; attempt < 100 && path_.empty(); ++attempt) {
      const std::string path = platform::join_path(base, "tree-removal-" + std::to_string(seed()));
      if (platform::create_directory(path).ok()) path_ = path;
    }
    EXPECT_FALSE(path_.empty()) << "no scratch directory under " << base;
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  ~ScratchDir() {
    const platform::Status removed = platform::remove_tree_checked(path_);
    EXPECT_TRUE(removed.ok()) << removed.error().describe();
  }
  const std::string& path() const { return path_; }
  std::string file(std::string_view name) const { return platform::join_path(path_, name); }

 private:
  std::string path_;
};

#ifdef _WIN32
// Names tried plus listings read, per entry of the tree, that a removal may
// take however much of the tree stays: a few tries for an entry that
// fails, one listing for each directory, a few more for one that keeps
// something.
constexpr long long kWorkPerObject = 4;
#endif

const std::string fixture =
    platform::join_path(platform::join_path(bin_dir, "fixtures"),
                        "tree_swapping_jov" + std::string(platform::executable_suffix));

struct Ran {
  std::uint32_t exit_code = 0;
  std::string out;
  std::string err;
};

Ran run(const platform::ProcessSpec& spec) {
  auto child = platform::spawn_piped(spec);
  EXPECT_TRUE(child.ok()) << spec.program << ": " << (child.ok() ? "" : child.error().describe());
  if (!child.ok()) return {};
  Ran ran;
  std::thread out_reader([&] { (void)child->stdout_pipe.read_to_end(ran.out); });
  std::thread err_reader([&] { (void)child->stderr_pipe.read_to_end(ran.err); });
  child->stdin_pipe.close();
  auto code = child->wait();
  out_reader.join();
  err_reader.join();
  ran.exit_code = code.ok() ? *code : 0xDEADBEEF;
  return ran;
}

// The counts of the fixture's summary line.
struct Summary {
  int tries = -1, won = -1, damaged = -1, left = -1, failed = -1;
  long long depth = -1, removal_ms = -1, objects = -1, visits = -1;
};

Summary parse(const std::string& out) {
  Summary s;
  std::istringstream in(out);
  std::string word;
  while (in >> word) {
    if (word == "tries") in >> s.tries;
    if (word == "won") in >> s.won;
    if (word == "damaged") in >> s.damaged;
    if (word == "left") in >> s.left;
    if (word == "failed") in >> s.failed;
    if (word == "depth") in >> s.depth;
    if (word == "removal_ms") in >> s.removal_ms;
    if (word == "objects") in >> s.objects;
    if (word == "visits") in >> s.visits;
  }
  return s;
}

#ifndef _WIN32
// Runs `args` under the shell `prelude`, e.g. a descriptor limit, and as
// the unprivileged user nobody when `unprivileged` and we are root (root
// passes every permission check, so the paths for unreadable directories
// would never run). `own` is handed to that user first.
platform::ProcessSpec shell(const std::string& prelude, bool unprivileged, const std::string& own,
                            std::vector<std::string> args) {
  std::string script = prelude + "\n";
  if (unprivileged) {
    script +=
        "if [ \"$(id -u)\" = 0 ]; then chown -R nobody:nogroup \"$OWN\" || exit 71;"
        " exec setpriv --reuid=nobody --regid=nogroup --clear-groups \"$@\"; fi\n";
  }
  script += "exec \"$@\"\n";
  std::vector<std::string> argv{"-c", script, "sh"};
  argv.insert(argv.end(), args.begin(), args.end());
  return {"/bin/sh", argv, {{"OWN", own}}};
}
#endif

struct Hostile {
  const char* mode;
  int tries;
  const char* depth;    // levels asked for (deep)
  const char* files;    // files in each directory (swap_link)
  bool unprivileged;    // POSIX: run as an ordinary user
  long long min_depth;  // deep: the depth that must have been built and removed
};

class HostileTreeTest : public ::testing::TestWithParam<Hostile> {};

// Every try must leave nothing of the tree and nothing changed outside
// it, whatever the racer did; a removal that leaves anything behind must
// say so. The race cases must have been won at least once.
TEST_P(HostileTreeTest, RemovedWholeAndNothingOutsideTouched) {
  const Hostile& c = GetParam();
#ifdef _WIN32
  // Under Wine the fixture makes its links with the host's ln, which
  // needs a path on the drive that maps the host's root.
  ScratchDir scratch(bin_dir);
#else
  ScratchDir scratch;
#endif
  const std::string work = scratch.file("work");
  const std::string victim = scratch.file("victim");
  ASSERT_TRUE(platform::create_directory(work).ok());
  const Ran made = run({fixture, {"victim", victim}, {}});
  ASSERT_EQ(made.exit_code, 0u) << made.err;
  const std::vector<std::string> args{"remove", c.mode, work, victim, std::to_string(c.tries)};
  const std::vector<std::pair<std::string, std::string>> env{{"TREE_SWAPPING_JOV_DEPTH", c.depth},
                                                             {"TREE_SWAPPING_JOV_FILES", c.files}};
#ifdef _WIN32
  platform::ProcessSpec spec{fixture, args, env};
#else
  std::vector<std::string> argv{fixture};
  argv.insert(argv.end(), args.begin(), args.end());
  platform::ProcessSpec spec =
      shell("ulimit -n 64 || exit 72", c.unprivileged, scratch.path(), argv);
  spec.environment.insert(spec.environment.end(), env.begin(), env.end());
#endif
  // A race case runs again until its race is won, a few times at most.
  const bool race = std::string_view(c.mode) != "deep";
  int runs = 0, won = 0;
  do {
    ++runs;
    const Ran ran = run(spec);
    const Summary s = parse(ran.out);
    std::printf("[ %s ] %s\n", c.mode, ran.out.c_str());
    ASSERT_EQ(s.tries, c.tries) << ran.out << ran.err;
    won += s.won;
    EXPECT_EQ(s.damaged, 0) << "the outside directory was changed\n" << ran.err;
    EXPECT_EQ(run({fixture, {"check-victim", victim}, {}}).exit_code, 0u);
#ifdef _WIN32
    // Wine opens a host link it shows as a reparse point by following it,
    // so such a link, put in place of a directory, cannot be deleted
    // itself: there it may stay, and the removal must then say it failed.
    EXPECT_LE(s.left, s.failed) << ran.err;
    // Whatever stays, the work stays in proportion to the trees: each name
    // tried a few times at most, each directory entered once.
    EXPECT_GT(s.objects, 0) << ran.out;
    EXPECT_LE(s.visits, kWorkPerObject * s.objects) << ran.out;
    if (s.left > 0 && work.rfind("Z:", 0) == 0) {
      // What Wine cannot remove goes with the host's rm, which cannot be
      // waited on from here: wait for the tree instead.
      std::string host = work.substr(2);
      for (char& ch : host) ch = ch == '\\' ? '/' : ch;
      (void)platform::spawn_piped({"Z:\\bin\\rm", {"-rf", host}, {}});
      for (int i = 0; i < 200 && platform::path_exists(work); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
      ASSERT_TRUE(platform::create_directory(work).ok());
    }
#else
    EXPECT_EQ(s.left, 0) << ran.err;
    EXPECT_EQ(s.failed, 0) << ran.err;
    EXPECT_EQ(ran.exit_code, 0u) << ran.out << ran.err;
#endif
    if (!race) {
      EXPECT_GE(s.depth, c.min_depth);
    }
  } while (race && won == 0 && runs < 5);
  if (race) {
    std::printf("[ %s ] races won: %d in %d runs of %d tries\n", c.mode, won, runs, c.tries);
    EXPECT_GE(won, 1) << "the race was never won: nothing was shown";
  }
}

#ifdef _WIN32
// Wine maps paths to host paths, which end at 4,096 bytes (about 2,000
// levels here), and takes time in proportion to the depth for each open,
// so the Wine run keeps the tree shallower.
INSTANTIATE_TEST_SUITE_P(Trees, HostileTreeTest,
                         ::testing::Values(Hostile{"deep", 1, "300", "0", false, 300},
                                           Hostile{"swap_link", 2, "0", "20", false, 0}),
                         [](const auto& p) { return std::string(p.param.mode); });
#else
INSTANTIATE_TEST_SUITE_P(Trees, HostileTreeTest,
                         ::testing::Values(Hostile{"deep", 1, "20000", "0", false, 20000},
                                           Hostile{"swap_link", 10, "0", "300", false, 0},
                                           Hostile{"swap_mode", 30, "0", "0", true, 0}),
                         [](const auto& p) { return std::string(p.param.mode); });
#endif

// A tree nobody touches while it goes costs one listing per directory and
// one try per entry: an emptied directory is deleted at once, listed again
// only when its delete says something came meanwhile. Kinds of entry the
// listing names differently (files, empty and full directories, a link
// where the system lets one be made) on several levels.
TEST(TreeRemovalTest, QuietTreeIsListedOncePerDirectoryAndEachEntryTriedOnce) {
  ScratchDir scratch;
  const std::string tree = scratch.file("tree");
  for (const char* dir : {"a/b/c", "a/empty", "d"}) {
    ASSERT_TRUE(platform::create_directories(platform::join_path(tree, dir)).ok());
  }
  for (const char* file : {"f", "a/f", "a/g", "a/b/f", "a/b/c/f", "d/f"}) {
    ASSERT_TRUE(platform::write_file(platform::join_path(tree, file), "x").ok());
  }
  constexpr std::uint64_t directories = 6;  // the root, a, a/b, a/b/c, a/empty, d
  std::uint64_t entries = 11;               // everything below the root
  std::error_code ec;
  fs::create_directory_symlink(fs::path(tree) / "d", fs::path(tree) / "a" / "link", ec);
  if (!ec) ++entries;
  const platform::TreeRemovalStats before = platform::tree_removal_stats();
  const platform::Status removed = platform::remove_tree_checked(tree);
  const platform::TreeRemovalStats after = platform::tree_removal_stats();
  ASSERT_TRUE(removed.ok()) << removed.error().describe();
  EXPECT_FALSE(platform::path_exists(tree));
  EXPECT_EQ(after.listings - before.listings, directories);
  EXPECT_EQ(after.entries - before.entries, entries);
}

// The primitive itself: an error when anything stays, success when the
// whole tree is gone or was never there.
TEST(TreeRemovalTest, ReportsWhatItCouldNotRemove) {
  ScratchDir scratch;
  const std::string tree = scratch.file("tree");
  ASSERT_TRUE(platform::create_directories(platform::join_path(tree, "a")).ok());
  ASSERT_TRUE(platform::write_file(platform::join_path(tree, "a/f"), "x").ok());
  EXPECT_TRUE(platform::remove_tree_checked(tree).ok());
  EXPECT_FALSE(platform::path_exists(tree));
  EXPECT_TRUE(platform::remove_tree_checked(tree).ok()) << "nothing there is no failure";
  ASSERT_TRUE(platform::write_file(tree, "a file").ok());
  EXPECT_TRUE(platform::remove_tree_checked(tree).ok());
  EXPECT_FALSE(platform::path_exists(tree));
#ifndef _WIN32
  // A file held by another mount cannot go: /proc's entries never do.
  const platform::Status proc = platform::remove_tree_checked("/proc/self/fdinfo");
  EXPECT_FALSE(proc.ok());
#endif
}

// A removal told which directory it is to remove takes that one only: a
// stranger put at its path is left as it is, and that is an error; the
// directory itself is still removed where it went.
struct Stranger {
  const char* kind;
  void (*plant)(const fs::path& at, const fs::path& elsewhere);
};

class StrangerAtTheRootTest : public ::testing::TestWithParam<Stranger> {};

TEST_P(StrangerAtTheRootTest, IsLeftAloneAndReported) {
  ScratchDir scratch;
  const std::string home = scratch.file("home");
  const std::string aside = scratch.file("aside");
  const std::string elsewhere = scratch.file("elsewhere");
  platform::Result<platform::Directory> made = platform::Directory::create(home);
  ASSERT_TRUE(made.ok()) << made.error().describe();
  const platform::FileIdentity identity = made->identity();
  ASSERT_TRUE(made->replace_file("made.txt", "x").ok());
  made->close();
  fs::rename(home, aside);
  fs::create_directory(elsewhere);
  ASSERT_TRUE(platform::write_file(platform::join_path(elsewhere, "keep.txt"), "keep").ok());
  GetParam().plant(home, elsewhere);

  const platform::Status removed = platform::remove_tree_checked(home, identity);
  ASSERT_FALSE(removed.ok()) << "a stranger was taken for the directory made";
  EXPECT_NE(removed.error().describe().find("left alone"), std::string::npos)
      << removed.error().describe();
  EXPECT_EQ(removed.error().path, home);
  EXPECT_TRUE(fs::exists(fs::symlink_status(home)));
  if (fs::is_directory(fs::symlink_status(home))) {
    EXPECT_TRUE(fs::exists(fs::path(home) / "keep.txt")) << "the stranger was emptied";
  }
  const auto kept = platform::read_file(platform::join_path(elsewhere, "keep.txt"));
  EXPECT_TRUE(kept.ok() && *kept == "keep") << "outside the home was changed";

  const platform::Status original = platform::remove_tree_checked(aside, identity);
  EXPECT_TRUE(original.ok()) << original.error().describe();
  EXPECT_FALSE(fs::exists(fs::symlink_status(aside)));
}

const Stranger strangers[] = {
    {"directory_moved_in",
     [](const fs::path& at, const fs::path&) {
       fs::create_directory(at);
       (void)platform::write_file((at / "keep.txt").string(), "keep");
     }},
    {"file",
     [](const fs::path& at, const fs::path&) { (void)platform::write_file(at.string(), "file"); }},
#ifndef _WIN32
    {"link_to_a_directory",
     [](const fs::path& at, const fs::path& elsewhere) {
       fs::create_directory_symlink(elsewhere, at);
     }},
#endif
};

INSTANTIATE_TEST_SUITE_P(Strangers, StrangerAtTheRootTest, ::testing::ValuesIn(strangers),
                         [](const auto& p) { return std::string(p.param.kind); });

#ifndef _WIN32
// With only a few descriptors to spare (a low limit, the rest held by the
// checks still running), a deep tree still goes whole: the removal gives
// up the descriptors of its ancestors and opens them again on the way up,
// instead of leaving what it could not open. Two are the least it needs:
// the directory it empties and the one it enters.
class FewDescriptorsTest : public ::testing::TestWithParam<int> {};

TEST_P(FewDescriptorsTest, DeepTreeGoesWhole) {
  ScratchDir scratch;
  const std::string tree = scratch.file("tree");
  std::string deepest = tree;
  for (int level = 0; level < 40; ++level) deepest = platform::join_path(deepest, "d");
  ASSERT_TRUE(platform::create_directories(deepest).ok());
  std::string dir = tree;
  for (int level = 0; level < 40; ++level) {
    ASSERT_TRUE(platform::write_file(platform::join_path(dir, "f"), "x").ok());
    dir = platform::join_path(dir, "d");
  }
  // New descriptors take the lowest free numbers under the limit: the
  // limit goes just past the GetParam()-th free one.
  int limit = 0;
  for (int free_ones = 0; free_ones < GetParam(); ++limit) {
    if (::fcntl(limit, F_GETFD) == -1) ++free_ones;
  }
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
  rlimit tight = saved;
  tight.rlim_cur = static_cast<rlim_t>(limit);
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &tight), 0);
  const platform::Status removed = platform::remove_tree_checked(tree);
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &saved), 0);
  EXPECT_TRUE(removed.ok()) << removed.error().describe();
  EXPECT_FALSE(platform::path_exists(tree));
}

INSTANTIATE_TEST_SUITE_P(Spare, FewDescriptorsTest, ::testing::Values(2, 3, 5, 8),
                         [](const auto& p) { return std::to_string(p.param); });

// An entry that cannot be removed (an immutable file, which root can make)
// eight levels down, beside ordinary entries on every level: the removal
// removes the rest, reports what stayed, and makes system calls in
// proportion to the tree, not to the number of ways back down to what
// stays. strace counts the calls and kills the removal at the bound.
TEST(TreeRemovalTest, WhatStaysDeepDownCostsCallsInProportionToTheTree) {
  ScratchDir scratch;
  const fs::path tree = scratch.file("tree");
  constexpr int kDepth = 8;
  fs::path level = tree;
  int entries = 0;
  for (int i = 0; i < kDepth; ++i) {
    fs::create_directories(level / "side");
    for (const char* name : {"f1", "f2", "f3", "side/f"}) {
      ASSERT_TRUE(platform::write_file((level / name).string(), "x").ok());
    }
    entries += 6;  // d, side, four files
    level /= "d";
  }
  fs::create_directories(level);
  ASSERT_TRUE(platform::write_file((level / "other").string(), "x").ok());
  const fs::path stuck = level / "stuck";
  ASSERT_TRUE(platform::write_file(stuck.string(), "stays").ok());
  entries += 2;
  const auto sh = [](const std::string& script, const std::string& arg) {
    return run({"/bin/sh", {"-c", script, "sh", arg}, {}});
  };
  if (sh("chattr +i \"$1\" 2>/dev/null", stuck.string()).exit_code != 0) {
    GTEST_SKIP() << "no immutable file can be made here (root on a file system that has them)";
  }
  if (sh("command -v strace >/dev/null", "").exit_code != 0) GTEST_SKIP() << "no strace";
  const std::string summary = scratch.file("calls.txt");
  // Each kind of call the removal makes, at most this often per entry.
  const int bound = 12 * entries;
  const Ran ran =
      run({"/bin/sh",
           {"-c",
            "exec strace -f -qq -c -o \"$1\" -e inject=" +
                std::string("openat,newfstatat,fstat,getdents64,unlinkat,close") +
                ":signal=KILL:when=" + std::to_string(bound) + " \"$2\" remove-tree \"$3\"",
            "sh", summary, fixture, tree.string()},
           {}});
  (void)sh("chattr -i \"$1\"", stuck.string());
  const auto counted = platform::read_file(summary);
  const std::string calls = counted.ok() ? *counted : std::string();
  std::printf("%d entries, one of them immutable; calls of the removal:\n%s", entries,
              calls.c_str());
  ASSERT_NE(ran.out.find("failed: "), std::string::npos)
      << "the removal was killed after " << bound << " calls of one kind, or did not report"
      << " what stayed\n"
      << ran.out << ran.err << calls;
  EXPECT_TRUE(fs::exists(stuck));
  for (const char* gone : {"f1", "side", "d/f2", "d/d/d/d/side"}) {
    EXPECT_FALSE(fs::exists(tree / gone)) << gone << " was left although it could go";
  }
}

std::string program(std::string_view name) {
  return platform::join_path(bin_dir, std::string(name) + std::string(platform::executable_suffix));
}

// The checker itself with the fixture as its tool: its homes, nested
// 10,000 deep or swapped while they go, all go, with the smallest worker
// stack and 64 descriptors, and its verdicts stay those of a sound tool.
struct CheckerCase {
  const char* mode;
};

class CheckerHomeTest : public ::testing::TestWithParam<CheckerCase> {};

// The smallest worker stack the setting gives. An instrumented build's check
// body alone needs more than that (it overflows before any removal starts),
// so there the stack is the one such a build needs; the plain build shows
// that removal itself needs none.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr const char* smallest_stack = "1048576";
#else
constexpr const char* smallest_stack = "1";
#endif

TEST_P(CheckerHomeTest, HomesGoWholeAndTheRunPasses) {
  ScratchDir scratch;
  const std::string temp = scratch.file("temp");
  const std::string victim = scratch.file("victim");
  const std::string record = scratch.file("record");
  ASSERT_TRUE(platform::create_directory(temp).ok());
  ASSERT_TRUE(platform::create_directory(record).ok());
  ASSERT_EQ(run({fixture, {"victim", victim}, {}}).exit_code, 0u);
  platform::ProcessSpec spec =
      shell("ulimit -n 64 || exit 72", false, "", {program("new_alarm_intake")});
  spec.environment.insert(spec.environment.end(), {{"CHECK_TOOL_EXE_jov", fixture},
                                                   {"TREE_SWAPPING_JOV_MODE", GetParam().mode},
                                                   {"TREE_SWAPPING_JOV_VICTIM", victim},
                                                   {"TREE_SWAPPING_JOV_RECORD", record},
                                                   {"CHECK_MIN_STACK", smallest_stack},
                                                   {"TMPDIR", temp}});
  const Ran ran = run(spec);
  EXPECT_EQ(ran.exit_code, 0u) << ran.out << ran.err;
  EXPECT_NE(ran.out.find("3 passed"), std::string::npos) << ran.out;
  if (std::string_view(GetParam().mode) != "deep") {
    // The racers end when their homes are gone.
    int swaps = 0;
    for (const char* check : {"stdin_body_accepted", "message_file_body_accepted",
                              "positional_mangled_body_rejected"}) {
      const std::string file = platform::join_path(record, std::string(check) + ".txt");
      for (int i = 0; i < 600 && !platform::path_exists(file); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
      }
      auto text = platform::read_file(file);
      ASSERT_TRUE(text.ok()) << check << ": its racer never ended";
      swaps += std::stoi(text->substr(text->find(' ') + 1));
    }
    std::printf("[ %s ] swaps made while the checker removed its homes: %d\n", GetParam().mode,
                swaps);
    EXPECT_EQ(run({fixture, {"check-victim", victim}, {}}).exit_code, 0u);
  }
  std::error_code ec;
  EXPECT_TRUE(fs::is_empty(temp, ec)) << "a home was left behind";
}

INSTANTIATE_TEST_SUITE_P(Homes, CheckerHomeTest,
                         ::testing::Values(CheckerCase{"deep"}, CheckerCase{"swap_link"}),
                         [](const auto& p) { return std::string(p.param.mode); });
#endif

#ifdef _WIN32
std::uint64_t removal_work() {
  const platform::TreeRemovalStats stats = platform::tree_removal_stats();
  return stats.entries + stats.listings;
}

// A path on Wine's Z: drive as the host names it; empty elsewhere.
std::string host_path(const std::string& path) {
  if (path.size() < 2 || (path[0] != 'Z' && path[0] != 'z') || path[1] != ':') return {};
  std::string host = path.substr(2);
  for (char& ch : host) ch = ch == '\\' ? '/' : ch;
  return host;
}

// A host program under Wine cannot be waited on: wait for what it does.
bool wait_for(const std::string& path, bool present) {
  for (int i = 0; i < 200 && platform::path_exists(path) != present; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  return platform::path_exists(path) == present;
}

// What keeps the bottom entry in place: a file this test holds open
// without letting it be deleted (on every Windows), or a host link, which
// Wine cannot remove.
enum class Stays { held_open, host_link };

struct StuckCase {
  const char* name;
  Stays stays;
};

class StuckEntryTest : public ::testing::TestWithParam<StuckCase> {};

// An entry eight levels down that cannot be removed: the rest goes, the
// entry is reported, and the work done stays in proportion to the tree
// rather than growing with a power of its depth. Should the work pass the
// bound, the entry is let go at once, so that the removal can end.
TEST_P(StuckEntryTest, WorkStaysInProportionToTheTree) {
  const StuckCase& c = GetParam();
  // Host links need a path on the drive that maps the host's root.
  ScratchDir scratch(bin_dir);
  const std::string tree = scratch.file("tree");
  const std::string outside = scratch.file("outside");
  ASSERT_TRUE(platform::create_directory(tree).ok());
  ASSERT_TRUE(platform::create_directory(outside).ok());
  ASSERT_TRUE(platform::write_file(platform::join_path(outside, "keep.txt"), "keep").ok());
  long long objects = 1;
  std::string dir = tree;
  std::string way_down;
  for (int level = 1; level <= 8; ++level) {
    for (const char* file : {"x.txt", "y.txt"}) {
      ASSERT_TRUE(platform::write_file(platform::join_path(dir, file), "x").ok());
      ++objects;
    }
    const std::string name = "d" + std::to_string(level);
    dir = platform::join_path(dir, name);
    way_down += name + "\\";
    ASSERT_TRUE(platform::create_directory(dir).ok());
    ++objects;
  }
  const std::string stuck = platform::join_path(dir, "stuck");
  ++objects;

  HANDLE held = INVALID_HANDLE_VALUE;
  if (c.stays == Stays::held_open) {
    ASSERT_TRUE(platform::write_file(stuck, "held").ok());
    held = CreateFileW(platform::win32::to_wide(stuck).c_str(), GENERIC_READ,
                       FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE) << GetLastError();
  } else {
    if (host_path(stuck).empty() || !platform::is_regular_file("Z:\\bin\\ln")) {
      GTEST_SKIP() << "no host link here: a Windows link goes like any entry";
    }
    ASSERT_TRUE(
        platform::spawn_piped({"Z:\\bin\\ln", {"-s", host_path(outside), host_path(stuck)}, {}})
            .ok());
    ASSERT_TRUE(wait_for(stuck, true)) << "the host made no link";
  }
  bool released = false;
  const auto release = [&] {
    if (released) return;
    released = true;
    if (held != INVALID_HANDLE_VALUE) {
      CloseHandle(held);
    } else {
      (void)platform::spawn_piped({"Z:\\bin\\rm", {"-f", host_path(stuck)}, {}});
      EXPECT_TRUE(wait_for(stuck, false));
    }
  };

  const long long bound = kWorkPerObject * objects;
  const std::uint64_t before = removal_work();
  std::atomic<bool> finished{false};
  platform::Status removed = platform::Status::success();
  std::thread remover([&] {
    removed = platform::remove_tree_checked(tree);
    finished = true;
  });
  bool over = false;
  while (!finished.load()) {
    if (!over && static_cast<long long>(removal_work() - before) > bound) {
      over = true;
      release();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  remover.join();
  const auto work = static_cast<long long>(removal_work() - before);
  std::printf("[ %s ] %lld entries in the tree, %lld names tried and listings read\n", c.name,
              objects, work);
  EXPECT_FALSE(over) << "the removal passed " << bound << " and was let go";
  EXPECT_LE(work, bound);
  if (!over) {
    EXPECT_FALSE(removed.ok()) << "an entry stayed unreported";
    EXPECT_TRUE(platform::path_exists(stuck));
    const std::string said = removed.ok() ? std::string() : removed.error().describe();
    const std::string named = way_down + "stuck stays";
    const auto at = said.find(named);
    EXPECT_NE(at, std::string::npos) << said;
    EXPECT_TRUE(at == std::string::npos || said.find(named, at + 1) == std::string::npos) << said;
    // All the rest went: each directory holds only the way down.
    std::string level = tree;
    for (int i = 1; i <= 8; ++i) {
      EXPECT_FALSE(platform::path_exists(platform::join_path(level, "x.txt"))) << level;
      level = platform::join_path(level, "d" + std::to_string(i));
    }
  }
  const auto kept = platform::read_file(platform::join_path(outside, "keep.txt"));
  EXPECT_TRUE(kept.ok() && *kept == "keep") << "the outside directory was changed";
  release();
}

INSTANTIATE_TEST_SUITE_P(Entries, StuckEntryTest,
                         ::testing::Values(StuckCase{"held_open", Stays::held_open},
                                           StuckCase{"host_link", Stays::host_link}),
                         [](const auto& p) { return std::string(p.param.name); });

bool read_only(const std::string& path) {
  const DWORD attributes = GetFileAttributesW(platform::win32::to_wide(path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0;
}

// A read-only file outside the tree, hard-linked into it: the mark belongs
// to the file, so the removal never clears it. A system that can delete a
// read-only name as it stands takes the link; one that cannot (Wine) leaves
// it and says so. A read-only file of the tree's own still goes.
TEST(Win32TreeRemovalTest, HardLinkedReadOnlyFileKeepsItsMark) {
  ScratchDir scratch;
  const std::string outside = scratch.file("outside.txt");
  const std::string tree = scratch.file("tree");
  const std::string linked = platform::join_path(tree, "sub\\linked.txt");
  const std::string own = platform::join_path(tree, "own.txt");
  ASSERT_TRUE(platform::write_file(outside, "keep").ok());
  ASSERT_TRUE(platform::create_directories(platform::join_path(tree, "sub")).ok());
  ASSERT_TRUE(platform::write_file(own, "own").ok());
  for (const std::string& path : {outside, own}) {
    ASSERT_TRUE(
        SetFileAttributesW(platform::win32::to_wide(path).c_str(), FILE_ATTRIBUTE_READONLY));
  }
  ASSERT_TRUE(CreateHardLinkW(platform::win32::to_wide(linked).c_str(),
                              platform::win32::to_wide(outside).c_str(), nullptr))
      << GetLastError();
  ASSERT_TRUE(read_only(outside) && read_only(linked));

  const platform::Status removed = platform::remove_tree_checked(tree);
  EXPECT_TRUE(read_only(outside)) << "the outside file was made writable";
  const auto content = platform::read_file(outside);
  EXPECT_TRUE(content.ok() && *content == "keep");
  EXPECT_FALSE(platform::path_exists(own));
  if (platform::path_exists(linked)) {
    ASSERT_FALSE(removed.ok()) << "the link stayed unreported";
    EXPECT_NE(removed.error().describe().find("sub\\linked.txt stays"), std::string::npos)
        << removed.error().describe();
  } else {
    EXPECT_TRUE(removed.ok()) << removed.error().describe();
    EXPECT_FALSE(platform::path_exists(tree));
  }
  // The scratch directory goes whole only once the file has its one name
  // and no mark.
  (void)platform::remove_tree_checked(tree);
  EXPECT_TRUE(SetFileAttributesW(platform::win32::to_wide(outside).c_str(), FILE_ATTRIBUTE_NORMAL));
  (void)platform::remove_tree_checked(tree);
}
#endif

}  // namespace
