/*
 * Compares the platform's path functions with expected results, treating paths as text: none of
 * them is created here. Table rows go through one shared check of file name, parent and
 * absoluteness, while joining has its own test. Cases that depend on drives or on the backslash
 * are compiled for one platform only.
 */
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "platform/fs.h"

namespace {

struct PathCase {
  std::string_view path;
  std::string_view file;
  std::string_view parent;
  bool absolute;
};

// Expectations rather than assertions, so that one wrong part does not hide the other two for the
// same path.
void check(const PathCase& c) {
  EXPECT_EQ(platform::file_name(c.path), c.file) << "file_name of " << c.path;
  EXPECT_EQ(platform::parent_path(c.path), c.parent) << "parent_path of " << c.path;
  EXPECT_EQ(platform::is_absolute_path(c.path), c.absolute) << "is_absolute_path of " << c.path;
}

#ifdef _WIN32
constexpr bool on_posix = false;  // "/a" is rooted on the current drive only
#else
constexpr bool on_posix = true;
#endif

TEST(PathTest, ComponentsOfPortablePaths) {
  // A trailing or doubled separator adds no component: "a/b/" and "a//b" both split into "a" and
  // "b". A parent has no closing separator unless it is the root, as for "/a".
  const PathCase cases[] = {
      {"", "", "", false},
      {"name", "name", "", false},
      {"a/b", "b", "a", false},
      {"a/b/", "b", "a", false},
      {"a//b", "b", "a", false},
      {"/", "", "", on_posix},
      {"/a", "a", "/", on_posix},
      {"/usr/bin/jov", "jov", "/usr/bin", on_posix},
      {"/x/deps/new_alarm_intake", "new_alarm_intake", "/x/deps", on_posix},
  };
  for (const PathCase& c : cases) check(c);
}

#ifdef _WIN32
TEST(PathTest, WindowsRootsAndBothSeparators) {
  // A share counts as a root and keeps its separator as a parent: "\\server\share\f" gives
  // "\\server\share\", while a file in "dir" below it gives a parent without one. "C:a" gives a
  // bare "C:", because "C:\" would name another directory.
  const PathCase cases[] = {
      {"C:\\", "", "", true},
      {"C:/", "", "", true},
      {"C:", "", "", false},
      {"C:a", "a", "C:", false},
      {"C:\\a", "a", "C:\\", true},
      {"C:\\a\\b.exe", "b.exe", "C:\\a", true},
      {"C:/a/b", "b", "C:/a", true},
      {"C:\\a/b\\", "b", "C:\\a", true},
      {"\\a", "a", "\\", false},  // rooted on the current drive: not absolute
      {"\\\\server\\share", "", "", true},
      {"\\\\server\\share\\", "", "", true},
      {"\\\\server\\share\\dir\\f", "f", "\\\\server\\share\\dir", true},
      {"\\\\server\\share\\f", "f", "\\\\server\\share\\", true},
      {"\\\\?\\C:\\x\\y", "y", "\\\\?\\C:\\x", true},
      {"\\\\?\\C:\\x", "x", "\\\\?\\C:\\", true},
      {"\\\\?\\UNC\\srv\\sh\\f", "f", "\\\\?\\UNC\\srv\\sh\\", true},
      {"Z:\\work\\build\\deps\\new_alarm_intake.exe", "new_alarm_intake.exe",
       "Z:\\work\\build\\deps", true},
  };
  for (const PathCase& c : cases) check(c);
}
#else
TEST(PathTest, BackslashIsAnOrdinaryCharacterOnPosix) {
  check({"a\\b", "a\\b", "", false});
  check({"C:\\a", "C:\\a", "", false});
}
#endif

TEST(PathTest, JoinAddsOneSeparatorAtMost) {
  const std::string sep(1, platform::path_separator);
  EXPECT_EQ(platform::join_path("base", "name"), "base" + sep + "name");
  EXPECT_EQ(platform::join_path("base" + sep, "name"), "base" + sep + "name");
  // A separator here would turn a relative name into a rooted one.
  EXPECT_EQ(platform::join_path("", "name"), "name");
  EXPECT_EQ(platform::join_path("/tmp/", ".tmpAbC123"), "/tmp/.tmpAbC123");
#ifdef _WIN32
  EXPECT_EQ(platform::join_path("C:\\Users\\x\\AppData\\Local\\Temp\\", ".tmpAbC123"),
            "C:\\Users\\x\\AppData\\Local\\Temp\\.tmpAbC123");
  EXPECT_EQ(platform::join_path("C:/tmp/", "hux"), "C:/tmp/hux");
  EXPECT_EQ(platform::join_path("C:\\home", "hux"), "C:\\home\\hux");
  EXPECT_EQ(platform::join_path("C:", "x"), "C:x");  // stays relative to the drive
#endif
}

}  // namespace
