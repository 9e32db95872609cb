/*
 * Compares the table of registered checks with the source text that defines them, then runs each
 * registered body. The first tests need only the table: its order, its flags and the line and
 * column positions, which are looked up in the real source file. The last test points the tool
 * lookup at a fake jov through environment variables, calls the bodies one after another and reads
 * the fake's record to see which command each of them really issued. Those variables belong to the
 * whole process and have to be set before a body runs.
 */
#include "checks/registry.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "platform/env.h"
#include "platform/fs.h"
#include "scratch_area.h"

namespace checks {
namespace {

// Splits at '\n' without keeping it, so "a\nb\n" gives two lines and no empty third. An unreadable
// file fails the test and gives no lines, which the caller's range check then catches before
// indexing.
std::vector<std::string> source_lines(const std::string& relative) {
  std::string native = relative;
  platform::Result<std::string> text =
      platform::read_file(platform::join_path(INTAKE_TEST_SOURCE_DIR, native));
  EXPECT_TRUE(text.ok()) << text.error().describe();
  std::vector<std::string> lines;
  std::string_view rest = text.ok() ? std::string_view(*text) : std::string_view();
  while (!rest.empty()) {
    const std::size_t end = rest.find('\n');
    lines.emplace_back(rest.substr(0, end));
    // Without this stop, npos + 1 would wrap to 0, nothing would be removed and the loop would
    // never end.
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  return lines;
}

TEST(RegistryTest, EntriesComeInByteOrderOfName) {
  std::vector<std::string_view> names;
  for (const harness::CheckEntry* entry : check_registry) names.push_back(entry->name);
  EXPECT_EQ(names, (std::vector<std::string_view>{"message_file_body_accepted",
                                                  "positional_mangled_body_rejected",
                                                  "stdin_body_accepted"}));
}

TEST(RegistryTest, EveryEntryIsAPlainIntegrationCheck) {
  // The registered path uses the platform's separator, so it cannot be compared with a fixed
  // spelling.
  const std::string source_path =
      std::string("checks") + platform::path_separator + "intake_checks.cpp";
  for (const harness::CheckEntry* entry : check_registry) {
    SCOPED_TRACE(std::string(entry->name));
    EXPECT_FALSE(entry->ignore);
    EXPECT_FALSE(entry->ignore_message.has_value());
    EXPECT_EQ(entry->source_path, source_path);
    EXPECT_EQ(entry->expected_failure.mode, harness::FailureExpectation::Mode::none);
    EXPECT_FALSE(entry->expect_build_failure);
    EXPECT_FALSE(entry->build_only);
    EXPECT_EQ(entry->kind, harness::CheckKind::integration);
    EXPECT_NE(entry->body, nullptr);
    EXPECT_EQ(entry->bench_body, nullptr);
  }
}

TEST(RegistryTest, PositionsPointAtEachNameInItsDefinition) {
  const std::vector<std::string> lines = source_lines("checks/intake_checks.cpp");
  for (const harness::CheckEntry* entry : check_registry) {
    SCOPED_TRACE(std::string(entry->name));
    // Lines and columns count from 1. These range checks must end the test, since the lookup below
    // subtracts 1 and indexes with the result.
    ASSERT_GE(entry->start_line, 1U);
    ASSERT_LE(entry->start_line, lines.size());
    EXPECT_EQ(entry->end_line, entry->start_line);
    // end_col lies one past the name. For "void stdin_body_accepted() {" the name starts in column
    // 6 and has 19 characters, so end_col is 25.
    EXPECT_EQ(entry->end_col - entry->start_col, entry->name.size());
    const std::string& line = lines[entry->start_line - 1];
    // A column of 0 would turn into a huge offset below, and substr would throw.
    ASSERT_GE(entry->start_col, 1U);
    EXPECT_EQ(line.substr(entry->start_col - 1, entry->name.size()), entry->name) << line;
    // The definition, not a call or a mention.
    EXPECT_EQ(line.rfind("void ", 0), 0U) << line;
    // Index end_col - 1 is the character right after the name, 24 in the example above, and
    // nothing may follow the brace.
    EXPECT_EQ(line.substr(entry->end_col - 1), "() {") << line;
  }
}

TEST(RegistryTest, EachBodyRunsTheCheckOfItsName) {
  test_support::ScratchArea area;
  const std::string record = (area.root() / "record.txt").string();
  platform::env_set("CHECK_TOOL_EXE_jov", test_support::fake_jov_path());
  platform::env_set("FAKE_JOV_RECORD", record);
  // One text carries both markers, so only the exit code has to change from check to check.
  platform::env_set("FAKE_JOV_STDERR", "NEW-ALARM-SCHEDULED MSYS-mangled");
  for (const harness::CheckEntry* entry : check_registry) {
    SCOPED_TRACE(std::string(entry->name));
    const bool rejects = entry->name == "positional_mangled_body_rejected";
    platform::env_set("FAKE_JOV_EXIT", rejects ? "1" : "0");
    const harness::CheckResult result = entry->body();
    EXPECT_TRUE(result.passed) << result.message;
    const std::string seen = platform::read_file(record).ok() ? *platform::read_file(record) : "";
    // Comparing two truth values tests both directions: the mark must be there for its own check
    // and absent for the others. That needs a record holding the latest run only.
    EXPECT_EQ(seen.find("arg --message-file\n") != std::string::npos,
              entry->name == "message_file_body_accepted")
        << seen;
    EXPECT_EQ(seen.find("arg C:/Program Files/Git/gsd-plan-phase 19\n") != std::string::npos,
              rejects)
        << seen;
    EXPECT_EQ(seen.find("stdin stdin reminder body\n") != std::string::npos,
              entry->name == "stdin_body_accepted")
        << seen;
  }
  for (const char* name : {"FAKE_JOV_RECORD", "FAKE_JOV_STDERR", "FAKE_JOV_EXIT"}) {
    platform::env_unset(name);
  }
  EXPECT_TRUE(area.temp_entries().empty());
}

}  // namespace
}  // namespace checks
