/*
 * Checks the parser that turns a compiled terminfo entry into maps of flags, numbers and strings
 * keyed by capability name. Most tests fill in a CompiledEntry, damage or adjust one part,
 * serialise it with bytes() and pass the result to parse_compiled_entry. The position of a value
 * in its section decides its name, so the standard name tables are checked first. Other tests
 * cover truncated input, the built-in mintty description and, outside Windows, entries compiled by
 * tic, which tie the hand-built layout to real files.
 */
#include "harness/terminal/terminfo_description.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>

#include "harness/terminal/terminfo_capabilities.h"
#include "terminfo_test_support.h"

namespace harness {
namespace {

using terminal_test::CompiledEntry;

// Positions in the standard name tables, and equally the slots where CompiledEntry must place a
// value for the parser to give it that name.
constexpr std::size_t colors_index = 13;
constexpr std::size_t sgr0_index = 39;
constexpr std::size_t setaf_index = 359;
constexpr std::size_t setab_index = 360;

// A name missing from or added to a table would shift all those after it, and values would be
// stored under the wrong names. The checks therefore include the last slot of each table: 43 for
// flags, 38 for numbers and 413 for strings.
TEST(CapabilityNamesTest, StandardOrderPlacesTheColourCapabilities) {
  EXPECT_EQ(standard_flag_names[1].short_name, "am");
  EXPECT_EQ(standard_flag_names[43].short_name, "OTxr");
  EXPECT_EQ(standard_number_names[colors_index].short_name, "colors");
  EXPECT_EQ(standard_number_names[38].short_name, "OTkn");
  EXPECT_EQ(standard_string_names[sgr0_index].short_name, "sgr0");
  EXPECT_EQ(standard_string_names[131].short_name, "sgr");
  EXPECT_EQ(standard_string_names[297].short_name, "op");
  EXPECT_EQ(standard_string_names[setaf_index].short_name, "setaf");
  EXPECT_EQ(standard_string_names[setab_index].short_name, "setab");
  EXPECT_EQ(standard_string_names[413].short_name, "box1");
  // A short name of "_" is a placeholder, so the long name becomes the map key; otherwise the
  // short name is used.
  EXPECT_EQ(stored_name({"_", "some_long_name"}), "some_long_name");
  EXPECT_EQ(stored_name({"bel", "bell"}), "bel");
}

TEST(CompiledEntryTest, ReadsEverySectionOfA16BitEntry) {
  CompiledEntry entry;
  entry.flags = {0, 1, 0, 0, 1, 2};  // am and xenl; 2 is not "set"
  // Both 0xFFFF (absent) and 0xFFFE (cancelled) drop a number, so slots 1 and 3 do not appear in
  // the result. A 0 is a real value and is kept, which is why the expected map is full of zeros.
  entry.numbers = {80, 0xFFFF, 24, 0xFFFE, 0, 0, 0, 0, 0, 0, 0, 0, 0, 8};
  entry.set_string(1, "\x07");
  entry.set_string(sgr0_index, "\x1b[m");
  entry.set_string(setaf_index, "\x1b[3%p1%dm");
  // Makes room for one slot past setab. The slots not set by name hold 0xFFFF and must stay out of
  // the map.
  entry.offsets.resize(setab_index + 2, 0xFFFF);
  entry.offsets[2] = 0xFFFE;  // cancelled: present, empty
  entry.offsets[setab_index + 1] = 0xFFFF;
  entry.table += "trailing bytes of an extended section are ignored";

  auto parsed = parse_compiled_entry(entry.bytes());
  ASSERT_TRUE(parsed.ok()) << parsed.error().describe();
  const TerminalDescription& d = *parsed;
  EXPECT_EQ(d.names, (std::vector<std::string>{"test", "a test terminal"}));
  EXPECT_EQ(d.flags, (std::map<std::string, bool, std::less<>>{{"am", true}, {"xenl", true}}));
  EXPECT_EQ(d.numbers, (std::map<std::string, std::uint32_t, std::less<>>{{"cols", 80},
                                                                          {"lines", 24},
                                                                          {"xmc", 0},
                                                                          {"pb", 0},
                                                                          {"vt", 0},
                                                                          {"wsl", 0},
                                                                          {"nlab", 0},
                                                                          {"lh", 0},
                                                                          {"lw", 0},
                                                                          {"ma", 0},
                                                                          {"wnum", 0},
                                                                          {"colors", 8}}));
  // Strings treat a cancelled slot differently from numbers: "cr" remains as an empty string,
  // while the absent setab has no key. Code that needs a usable string must therefore check for
  // more than the key.
  EXPECT_EQ(d.strings,
            (std::map<std::string, std::string, std::less<>>{
                {"bel", "\x07"}, {"cr", ""}, {"sgr0", "\x1b[m"}, {"setaf", "\x1b[3%p1%dm"}}));
}

TEST(CompiledEntryTest, ReadsThe32BitNumberFormat) {
  CompiledEntry entry;
  entry.magic = 0x021E;
  entry.names = std::string("wide") + '\0';  // odd size: one padding byte follows the flags
  entry.flags = {1, 1};
  // 100000 does not fit in 16 bits, so a reader using the narrow width would fail here. Slots 1
  // and 3 hold the 32-bit forms of absent and cancelled, and are dropped.
  entry.numbers = {100000, 0xFFFFFFFF, 0xFFFF, 0xFFFFFFFE};
  entry.set_string(0, "\x1b[Z");
  auto parsed = parse_compiled_entry(entry.bytes());
  ASSERT_TRUE(parsed.ok()) << parsed.error().describe();
  EXPECT_EQ(parsed->names, std::vector<std::string>{"wide"});
  // 0xFFFF is an ordinary value at 32 bits; only all 32 bits set is absent.
  EXPECT_EQ(parsed->numbers, (std::map<std::string, std::uint32_t, std::less<>>{
                                 {"cols", 100000}, {"lines", 0xFFFF}}));
  EXPECT_EQ(parsed->strings.at("cbt"), "\x1b[Z");
  EXPECT_EQ(parsed->flags.size(), 2u);
}

TEST(CompiledEntryTest, CountsOfMinusOneMeanEmptySections) {
  CompiledEntry entry;
  // Header fields 1 to 4 are the flag count, number count, string count and string table size.
  // Field 0, the size of the names, is left alone because that section may not be empty.
  entry.header_override[1] = -1;
  entry.header_override[2] = -1;
  entry.header_override[3] = -1;
  entry.header_override[4] = -1;
  auto parsed = parse_compiled_entry(entry.bytes());
  ASSERT_TRUE(parsed.ok()) << parsed.error().describe();
  EXPECT_TRUE(parsed->flags.empty());
  EXPECT_TRUE(parsed->numbers.empty());
  EXPECT_TRUE(parsed->strings.empty());
}

// One way to spoil a well-formed entry. An empty message means that only the error kind is
// compared, as for input that ends too early.
struct MalformedCase {
  const char* what;
  std::function<void(CompiledEntry&)> change;
  std::string message;
  platform::ErrorKind kind;
};

TEST(CompiledEntryTest, RejectsMalformedEntriesWithTheirMessage) {
  using platform::ErrorKind;
  // The cases separate two kinds of failure: contradictory content gives invalid_data, while a
  // file shorter than its header promises gives unexpected_eof. The numbers in the magic messages
  // are decimal, so 0x1A01 appears as 6657. The three count cases each go one past the standard
  // tables: 45 of 44 flags, 40 of 39 numbers and 415 of 414 strings.
  const MalformedCase cases[] = {
      {"other magic", [](CompiledEntry& e) { e.magic = 0x0100; }, "invalid magic number, found 256",
       ErrorKind::invalid_data},
      {"byte-swapped magic", [](CompiledEntry& e) { e.magic = 0x1A01; },
       "invalid magic number, found 6657", ErrorKind::invalid_data},
      {"count below -1", [](CompiledEntry& e) { e.header_override[3] = -2; },
       "incompatible file: length fields must be  >= -1", ErrorKind::invalid_data},
      {"table size below -1", [](CompiledEntry& e) { e.header_override[4] = -32768; },
       "incompatible file: length fields must be  >= -1", ErrorKind::invalid_data},
      {"empty names", [](CompiledEntry& e) { e.names.clear(); },
       "incompatible file: names field must be at least 1 byte wide", ErrorKind::invalid_data},
      {"names of size -1", [](CompiledEntry& e) { e.header_override[0] = -1; },
       "incompatible file: names field must be at least 1 byte wide", ErrorKind::invalid_data},
      {"45 flags", [](CompiledEntry& e) { e.flags.assign(45, 0); },
       "incompatible file: more booleans than expected", ErrorKind::invalid_data},
      {"40 numbers", [](CompiledEntry& e) { e.numbers.assign(40, 1); },
       "incompatible file: more numbers than expected", ErrorKind::invalid_data},
      {"415 strings", [](CompiledEntry& e) { e.offsets.assign(415, 0xFFFF); },
       "incompatible file: more string offsets than expected", ErrorKind::invalid_data},
      {"names not ended", [](CompiledEntry& e) { e.names = "abc|def"; },
       "incompatible file: missing null terminator for names section", ErrorKind::invalid_data},
      {"names not UTF-8", [](CompiledEntry& e) { e.names = std::string("ab\xC3(") + '\0'; },
       "input not utf-8", ErrorKind::invalid_data},
      {"string without NUL",
       [](CompiledEntry& e) {
         e.set_string(0, "abc");
         // Takes off the closing NUL, so the string runs to the end of the table without a
         // terminator.
         e.table.pop_back();
       },
       "invalid file: missing NUL in string_table", ErrorKind::invalid_data},
      {"offset past the table",
       [](CompiledEntry& e) {
         e.set_string(0, "abc");
         e.offsets[0] = 400;
       },
       "invalid file: missing NUL in string_table", ErrorKind::invalid_data},
      {"offset at the table's end",
       [](CompiledEntry& e) {
         e.set_string(0, "abc");
         // "abc" and its NUL fill offsets 0 to 3, so 4 is the first offset outside the table. It
         // catches a bounds check that is off by one, which the 400 above would not.
         e.offsets[0] = 4;
       },
       "invalid file: missing NUL in string_table", ErrorKind::invalid_data},
      {"names beyond the file", [](CompiledEntry& e) { e.header_override[0] = 5000; }, "",
       ErrorKind::unexpected_eof},
      {"table longer than the file",
       [](CompiledEntry& e) {
         e.set_string(0, "abc");
         // The header now promises 100 bytes where the table has 4, so reading the table itself
         // runs out of input before any string is looked at.
         e.header_override[4] = 100;
       },
       "", ErrorKind::unexpected_eof},
      {"padding byte missing",
       [](CompiledEntry& e) {
         e.names = std::string("odd") + '\0';
         // Four name bytes and one flag byte make five, so the reader expects a padding byte to
         // bring the numbers to an even position. With pad off that byte is not there.
         e.flags = {1};
         e.pad = false;
       },
       "", ErrorKind::unexpected_eof},
  };
  for (const MalformedCase& c : cases) {
    // A fresh entry for each case keeps one case's damage from reaching the next.
    CompiledEntry entry;
    c.change(entry);
    auto parsed = parse_compiled_entry(entry.bytes());
    ASSERT_FALSE(parsed.ok()) << c.what;
    EXPECT_EQ(parsed.error().kind, c.kind) << c.what;
    if (!c.message.empty()) {
      EXPECT_EQ(parsed.error().message, c.message) << c.what;
    }
  }
}

TEST(CompiledEntryTest, EveryPrefixOfAnEntryFailsCleanly) {
  CompiledEntry entry;
  entry.magic = 0x021E;
  entry.flags = {1, 0, 1};
  entry.numbers = {80, 24, 8};
  entry.set_string(sgr0_index, "\x1b[m");
  std::string whole = entry.bytes();
  // Shows that the entry is valid when complete, so the failures below can come only from the cut.
  ASSERT_TRUE(parse_compiled_entry(whole).ok());
  // Starts at 0, so empty input is covered as well. The string table ends the entry, so even a cut
  // of one byte leaves it shorter than its stated size, and the result is unexpected_eof and not a
  // missing NUL.
  for (std::size_t size = 0; size < whole.size(); ++size) {
    // A copy of exactly `size` bytes, so that a sanitizer sees any overread.
    std::string prefix = whole.substr(0, size);
    auto parsed = parse_compiled_entry(prefix);
    ASSERT_FALSE(parsed.ok()) << size;
    EXPECT_EQ(parsed.error().kind, platform::ErrorKind::unexpected_eof) << size;
  }
}

// This description is built in and needs no file. Terminal tests use it as their eight-colour
// case, so the sequences and the colour count fixed here also decide what they expect.
TEST(CompiledEntryTest, MinttyDescriptionHoldsTheColourStrings) {
  TerminalDescription d = mintty_description();
  EXPECT_EQ(d.names, std::vector<std::string>{"cygwin"});
  EXPECT_EQ(d.strings.at("sgr0"), "\x1b[0m");
  EXPECT_EQ(d.strings.at("bold"), "\x1b[1m");
  EXPECT_EQ(d.strings.at("setaf"), "\x1b[3%p1%dm");
  EXPECT_EQ(d.strings.at("setab"), "\x1b[4%p1%dm");
  EXPECT_EQ(d.numbers, (std::map<std::string, std::uint32_t, std::less<>>{{"colors", 8}}));
  EXPECT_TRUE(d.flags.empty());
}

#ifndef _WIN32
// Reads in binary so that no byte is translated. A file that cannot be opened gives an empty
// string, which the check of the first two bytes then turns into a test failure.
std::string read_all(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

TEST(CompiledEntryTest, ReadsEntriesCompiledByTic) {
  terminal_test::ScratchDir scratch;
  std::string db = (scratch.path() / "db").string();
  // The source is chosen to make tic write both formats: 65536 pairs do not fit in a 16-bit
  // number, so "wide" needs the 32-bit one. "setab@" writes a cancelled string, and "use=narrow"
  // tests inheritance.
  ASSERT_TRUE(terminal_test::compile_with_tic(scratch, db,
                                              "narrow|a 16-bit entry,\n"
                                              "\tam, bce,\n"
                                              "\tcolors#8, cols#80,\n"
                                              "\tsetaf=\\E[3%p1%dm, setab@, sgr0=\\E[m,\n"
                                              "\tbel=^G, cr=\\r,\n"
                                              "wide|a 32-bit entry,\n"
                                              "\tcolors#256, pairs#65536,\n"
                                              "\tsetaf=\\E[38;5;%p1%dm, op=\\E[39;49m,\n"
                                              "\tuse=narrow,\n"));
  std::string narrow_bytes = read_all(scratch.path() / "db" / "n" / "narrow");
  std::string wide_bytes = read_all(scratch.path() / "db" / "w" / "wide");
  // The magic number is stored low byte first: 0x011A as 1A 01 and 0x021E as 1E 02. Without these
  // two checks, a tic that used one format for both entries would leave the other untested.
  ASSERT_EQ(narrow_bytes.substr(0, 2), std::string("\x1a\x01"));
  ASSERT_EQ(wide_bytes.substr(0, 2), std::string("\x1e\x02"));

  auto narrow = parse_compiled_entry(narrow_bytes);
  ASSERT_TRUE(narrow.ok()) << narrow.error().describe();
  EXPECT_EQ(narrow->names, (std::vector<std::string>{"narrow", "a 16-bit entry"}));
  EXPECT_EQ(narrow->flags, (std::map<std::string, bool, std::less<>>{{"am", true}, {"bce", true}}));
  EXPECT_EQ(narrow->numbers,
            (std::map<std::string, std::uint32_t, std::less<>>{{"cols", 80}, {"colors", 8}}));
  // The cancelled setab arrives as an empty string, just as in the hand-built entry above.
  EXPECT_EQ(narrow->strings,
            (std::map<std::string, std::string, std::less<>>{{"bel", "\x07"},
                                                             {"cr", "\r"},
                                                             {"setab", ""},
                                                             {"setaf", "\x1b[3%p1%dm"},
                                                             {"sgr0", "\x1b[m"}}));

  auto wide = parse_compiled_entry(wide_bytes);
  ASSERT_TRUE(wide.ok()) << wide.error().describe();
  EXPECT_EQ(wide->numbers.at("colors"), 256u);
  EXPECT_EQ(wide->numbers.at("pairs"), 65536u);
  // "cols" comes from narrow through "use", while colors keeps wide's own 256 over the inherited
  // 8.
  EXPECT_EQ(wide->numbers.at("cols"), 80u);
  EXPECT_EQ(wide->strings.at("setaf"), "\x1b[38;5;%p1%dm");
  EXPECT_EQ(wide->strings.at("op"), "\x1b[39;49m");
  // The cancellation is not inherited as an empty string: in wide the key is missing altogether.
  EXPECT_EQ(wide->strings.count("setab"), 0u);
}
#endif

}  // namespace
}  // namespace harness
