/*
 * Checks the terminfo lookup in three layers: which directories the settings give and in what
 * order, which file a terminal name leads to in them, and which description comes out. Many tests
 * write entries whose "setaf" string is a marker, point the settings at them, and read the marker
 * back to see which file won. Most fill in the settings by hand; one overrides the process
 * environment instead.
 */
#include "harness/terminal/terminfo_search.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/fs.h"
#include "terminfo_test_support.h"

namespace harness {
namespace {

using terminal_test::CompiledEntry;
using terminal_test::EnvOverride;
using terminal_test::ScratchDir;
using Dirs = std::vector<std::string>;

// entry_marked writes by this index and marker_of reads by name, so it must be the place of
// "setaf" in the compiled format's string table.
constexpr std::size_t setaf_index = 359;

// A valid compiled entry whose "setaf" tells where it was found.
std::string entry_marked(std::string_view marker) {
  CompiledEntry entry;
  entry.set_string(setaf_index, marker);
  return entry.bytes();
}

// Folds a found value, a missing capability and a failed search into one string, so that a single
// comparison tells a wrong file from an error.
std::string marker_of(const platform::Result<TerminalDescription>& description) {
  if (!description.ok()) return "error: " + description.error().message;
  const std::string* setaf = description->string_capability("setaf");
  return setaf != nullptr ? *setaf : "no setaf";
}

// A directory as an entry of a ":"-separated list: without its drive on
// Windows (the drive's colon would split it), so relative to the current
// drive there.
std::string list_entry(const std::filesystem::path& path) {
  return (path.root_directory() / path.relative_path()).string();
}

TEST(TerminfoDirectoriesTest, FollowTheVariablesInOrder) {
  TerminfoSettings settings;
  settings.home = "/home/u";
  EXPECT_EQ(terminfo_directories(settings),
            (Dirs{platform::join_path("/home/u", ".terminfo"), "/etc/terminfo", "/lib/terminfo",
                  "/usr/share/terminfo", "/boot/system/data/terminfo"}));

  settings.terminfo = "/mine";
  settings.home.reset();
  EXPECT_EQ(terminfo_directories(settings),
            (Dirs{"/mine", "/etc/terminfo", "/lib/terminfo", "/usr/share/terminfo",
                  "/boot/system/data/terminfo"}));

  // TERMINFO_DIRS replaces the home and the defaults; an empty entry is the
  // system directory.
  settings.home = "/home/u";
  // Splits into "/a", "" and "/b", so the system directory stands in the middle, where the empty
  // entry was. TERMINFO still comes first.
  settings.terminfo_dirs = "/a::/b";
  EXPECT_EQ(terminfo_directories(settings), (Dirs{"/mine", "/a", "/usr/share/terminfo", "/b"}));

  settings.terminfo.reset();
  // One colon separates two empty entries, and each becomes the system directory: duplicates stay
  // in the list.
  settings.terminfo_dirs = ":";
  EXPECT_EQ(terminfo_directories(settings), (Dirs{"/usr/share/terminfo", "/usr/share/terminfo"}));

  // Set but empty is one empty entry, which differs from unset: a home is still given here and
  // must not show up.
  settings.terminfo_dirs = "";
  EXPECT_EQ(terminfo_directories(settings), (Dirs{"/usr/share/terminfo"}));

  settings.terminfo_dirs = "/x:";
  EXPECT_EQ(terminfo_directories(settings), (Dirs{"/x", "/usr/share/terminfo"}));
}

TEST(LocateTerminfoFileTest, SearchesLetterThenHexDirectoryOfEachDirectoryInTurn) {
  ScratchDir scratch;
  std::string first = (scratch.path() / "first").string();
  std::string second = (scratch.path() / "second").string();
  std::string missing = (scratch.path() / "missing").string();
  // The hex form names the directory after the first character's code: 'x' is 0x78, and 'l' below
  // is 0x6c.
  std::string in_first_hex = scratch.write("first/78/xt", "a");
  std::string in_second_letter = scratch.write("second/x/xt", "b");
  std::string only_second = scratch.write("second/v/vt", "c");
  std::string letter_and_hex = scratch.write("second/l/lt", "d");
  scratch.write("second/6c/lt", "e");
  // The directory is the code point of the first character, U+00E9, and not its first UTF-8 byte,
  // which would give "c3".
  std::string non_ascii = scratch.write(std::filesystem::u8path("first/e9/\xc3\xa9t"), "f");
  // A directory sits where the letter form would look for an entry called "dir", so it is not
  // enough that the path exists.
  std::filesystem::create_directories(scratch.path() / "first" / "d" / "dir");

  const Dirs dirs = {missing, first, second};
  auto located = [&](std::string_view name) {
    auto path = locate_terminfo_file(name, dirs);
    return path.ok() ? *path : "error: " + path.error().message;
  };
  EXPECT_EQ(located("xt"), in_first_hex);  // an earlier directory wins over the letter form
  EXPECT_EQ(located("vt"), only_second);
  EXPECT_EQ(located("lt"), letter_and_hex);
  EXPECT_EQ(located("\xc3\xa9t"), non_ascii);
  EXPECT_EQ(located("nothing"), "error: terminfo file not found");
  EXPECT_EQ(located("dir"), "error: terminfo file not found");
  EXPECT_EQ(located(""), "error: terminfo file not found");
  EXPECT_EQ(locate_terminfo_file("xt", {}).error().message, "terminfo file not found");
}

TEST(LocateTerminfoFileTest, ANameThatStepsOutOfTheDirectoriesNamesNoEntry) {
  // Each name reaches a real file outside the directory when it is joined
  // onto a candidate path, so only the name check keeps it out.
  ScratchDir scratch;
  std::filesystem::create_directories(scratch.path() / "a" / "db");
  // The database lies two levels down, so two ".." steps from it end in the scratch directory
  // itself, where "evil" is.
  const Dirs dirs = {(scratch.path() / "a" / "db").string()};
  scratch.write("evil", "e");              // db + "/" + "/../../evil"
  scratch.write("a/elsewhere/evil", "e");  // db + "." + "../elsewhere/evil"
  std::vector<std::string> names = {"/../../evil", "../elsewhere/evil"};
#ifdef _WIN32
  names.emplace_back("\\..\\..\\evil");  // the separator of this platform
#else
  // Not a separator here, yet no more an entry name than on Windows.
  scratch.write("a/db/\\/\\x", "e");
  // The file written above is where the letter form would look for this name: "\x" in a directory
  // called "\".
  names.emplace_back("\\x");
#endif
  for (const std::string& name : names) {
    auto path = locate_terminfo_file(name, dirs);
    EXPECT_FALSE(path.ok()) << name << " found " << (path.ok() ? *path : "");
    if (!path.ok()) {
      EXPECT_EQ(path.error().message, "terminfo file not found") << name;
    }
  }
  // Dots inside a name are part of the name.
  std::string dotted = scratch.write("a/db/x/x..y", "d");
  auto path = locate_terminfo_file("x..y", dirs);
  ASSERT_TRUE(path.ok());
  EXPECT_EQ(*path, dotted);
}

TEST(FindTerminalDescriptionTest, ATraversalNameFallsBackSilently) {
  ScratchDir scratch;
  scratch.write("db/t/term", entry_marked("inside"));
  scratch.write("evil", entry_marked("outside"));
  // Only the path matters: it makes a/db exist, without which the ".." steps could not reach the
  // entry marked "outside" on POSIX.
  scratch.write("a/db/t/x", "");
  TerminfoSettings settings;
  settings.terminfo = (scratch.path() / "a" / "db").string();
  settings.term = "/../../evil";
  EXPECT_EQ(marker_of(find_terminal_description(settings)), "error: terminfo file not found");
  settings.msyscon = "mintty.exe";
  // The refused name counts as not found, so the built-in description steps in; "outside" here
  // would mean the file was read.
  EXPECT_EQ(marker_of(find_terminal_description(settings)), "\x1b[3%p1%dm");
}

TEST(FindTerminalDescriptionTest, ReadsTheFirstEntryFound) {
  ScratchDir scratch;
  scratch.write("one/t/term", entry_marked("from one"));
  scratch.write("two/t/term", entry_marked("from two"));
  scratch.write("two/6f/other", entry_marked("other from two"));
  scratch.write(".terminfo/t/term", entry_marked("from home"));

  TerminfoSettings settings;
  settings.term = "term";
  settings.terminfo_dirs =
      list_entry(scratch.path() / "one") + ":" + list_entry(scratch.path() / "two");
  EXPECT_EQ(marker_of(find_terminal_description(settings)), "from one");
  settings.term = "other";
  EXPECT_EQ(marker_of(find_terminal_description(settings)), "other from two");

  settings.term = "term";
  // "two" is now searched ahead of the list, which still begins with "one", so the result differs
  // from the first check.
  settings.terminfo = (scratch.path() / "two").string();
  EXPECT_EQ(marker_of(find_terminal_description(settings)), "from two");

  // Without TERMINFO_DIRS the home's .terminfo comes before the system's.
  settings.terminfo.reset();
  settings.terminfo_dirs.reset();
  settings.home = scratch.str();
  EXPECT_EQ(marker_of(find_terminal_description(settings)), "from home");
}

TEST(FindTerminalDescriptionTest, FallsBackToMinttyOnlyWithTermAndExactMsyscon) {
  ScratchDir scratch;
  scratch.write("db/b/broken", "not a compiled entry");
  scratch.write("db/g/good", entry_marked("good"));
  const std::string mintty_setaf = "\x1b[3%p1%dm";

  TerminfoSettings settings;
  settings.terminfo_dirs = list_entry(scratch.path() / "db");
  settings.term = "unknown";
  EXPECT_EQ(marker_of(find_terminal_description(settings)), "error: terminfo file not found");
  settings.term = "broken";
  // The magic number is the first two bytes in little-endian order: "no" is 0x6e 0x6f, so 0x6f6e,
  // which is 28526. A broken file is thus reported as such and not as missing.
  EXPECT_EQ(marker_of(find_terminal_description(settings)),
            "error: invalid magic number, found 28526");

  settings.msyscon = "mintty.exe";
  // A missing entry, a broken one and an empty name all lead to the fallback. An empty TERM counts
  // as set, unlike the reset one below.
  for (const char* term : {"unknown", "broken", ""}) {
    settings.term = term;
    auto description = find_terminal_description(settings);
    ASSERT_TRUE(description.ok()) << term;
    EXPECT_EQ(description->names, std::vector<std::string>{"cygwin"}) << term;
    EXPECT_EQ(marker_of(description), mintty_setaf) << term;
  }
  settings.term = "good";
  EXPECT_EQ(marker_of(find_terminal_description(settings)), "good");

  // MSYSCON is still "mintty.exe" here, so an unset TERM stays an error even where the fallback
  // would otherwise apply.
  settings.term.reset();
  EXPECT_EQ(marker_of(find_terminal_description(settings)), "error: TERM is not set");

  settings.term = "unknown";
  for (const char* other : {"mintty", "MINTTY.EXE", "mintty.exe ", "conhost.exe", ""}) {
    settings.msyscon = other;
    EXPECT_EQ(marker_of(find_terminal_description(settings)), "error: terminfo file not found")
        << other;
  }
}

TEST(FindTerminalDescriptionTest, TakesItsSettingsFromTheEnvironment) {
  ScratchDir scratch;
  scratch.write("db/e/envterm", entry_marked("through TERMINFO"));
  EnvOverride term("TERM", "envterm");
  EnvOverride terminfo("TERMINFO", (scratch.path() / "db").string());
  EnvOverride dirs("TERMINFO_DIRS", std::nullopt);
  EnvOverride msyscon("MSYSCON", std::nullopt);
  EXPECT_EQ(marker_of(find_terminal_description()), "through TERMINFO");

  TerminfoSettings settings = TerminfoSettings::from_environment();
  EXPECT_EQ(settings.term, "envterm");
  // Must be nullopt and not "", since an empty list would stand for the system directory alone.
  EXPECT_EQ(settings.terminfo_dirs, std::nullopt);
  EXPECT_EQ(settings.msyscon, std::nullopt);
  EXPECT_EQ(settings.home, platform::home_directory());
  {
    EnvOverride unset_term("TERM", std::nullopt);
    EnvOverride mintty("MSYSCON", "mintty.exe");
    EXPECT_EQ(marker_of(find_terminal_description()), "error: TERM is not set");
  }
  {
    EnvOverride mintty("MSYSCON", "mintty.exe");
    // With TERMINFO_DIRS unset the default directories are searched too, so the name must be one
    // that no installed database has.
    EnvOverride unknown("TERM", "no-such-terminal-anywhere");
    EXPECT_EQ(marker_of(find_terminal_description()), "\x1b[3%p1%dm");
  }
#ifndef _WIN32
  // A value that is not text counts as unset: the default directories apply.
  EnvOverride bad_dirs("TERMINFO_DIRS", "/\xff");
  EXPECT_EQ(TerminfoSettings::from_environment().terminfo_dirs, std::nullopt);
#endif
}

#ifndef _WIN32
TEST(FindTerminalDescriptionTest, ReadsAnEntryCompiledByTic) {
  ScratchDir scratch;
  std::string db = (scratch.path() / "db").string();
  ASSERT_TRUE(terminal_test::compile_with_tic(
      scratch, db,
      "tictest|compiled by tic,\n\tcolors#8, setaf=\\E[3%p1%dm, setab=\\E[4%p1%dm,\n"));
  TerminfoSettings settings;
  settings.term = "tictest";
  settings.terminfo = db;
  // Empty instead of unset keeps the home and the other defaults out of the search: only the
  // system directory follows db.
  settings.terminfo_dirs = "";
  auto description = find_terminal_description(settings);
  ASSERT_TRUE(description.ok()) << description.error().describe();
  // The names field is split at "|", and its last part, the long description, is kept as a name as
  // well.
  EXPECT_EQ(description->names, (std::vector<std::string>{"tictest", "compiled by tic"}));
  EXPECT_EQ(description->numbers.at("colors"), 8u);
}
#endif

}  // namespace
}  // namespace harness
