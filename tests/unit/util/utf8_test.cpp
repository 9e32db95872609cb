#include "util/utf8.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "checks/captured_text.h"

namespace util {
namespace {

// U+FFFD REPLACEMENT CHARACTER in UTF-8.
const std::string R = "\xEF\xBF\xBD";

struct Case {
  const char* what;
  std::string bytes;
  std::string text;
};

// Each ill-formed subsequence becomes one U+FFFD, by the substitution of
// maximal subparts: a lead byte with as many valid continuation bytes as
// follow it is one subpart; a byte that can never start a sequence (C0,
// C1, F5 to FF, a stray continuation) is one subpart on its own.
const Case ill_formed[] = {
    {"never a lead byte", "\xFF", R},
    {"lead byte before an ASCII byte", "\xC3\x28", R + "("},
    {"lone continuation bytes", "\x80\xBF", R + R},
    {"two-byte sequence cut at the end", "ab\xC3", "ab" + R},
    {"three-byte sequence cut short", "\xE2\x82", R},
    {"three-byte sequence cut before ASCII", "\xE2\x82X", R + "X"},
    {"four-byte sequence cut short", "\xF0\x9F\x98", R},
    {"four-byte sequence cut before ASCII", "\xF0\x9F\x98\x41", R + "A"},
    {"four-byte sequence cut before a new lead", "\xF0\x9F\xC3\xA9", R + "\xC3\xA9"},
    {"overlong two-byte form of '/'", "\xC0\xAF", R + R},
    {"overlong two-byte form with C1", "\xC1\xBF", R + R},
    {"overlong three-byte form", "\xE0\x80\xAF", R + R + R},
    {"overlong four-byte form", "\xF0\x80\x80\xAF", R + R + R + R},
    {"high surrogate", "\xED\xA0\x80", R + R + R},
    {"low surrogate", "\xED\xBF\xBF", R + R + R},
    {"surrogate pair encoded separately", "\xED\xA0\xBD\xED\xB8\x80", R + R + R + R + R + R},
    {"above U+10FFFF", "\xF4\x90\x80\x80", R + R + R + R},
    {"lead byte F5", "\xF5\x80\x80\x80", R + R + R + R},
    {"five-byte form", "\xF8\x88\x80\x80\x80", R + R + R + R + R},
    {"the standard's example of maximal subparts",
     "\x61\xF1\x80\x80\xE1\x80\xC2\x62\x80\x63\x80\xBF\x64",
     "a" + R + R + R + "b" + R + "c" + R + R + "d"},
    {"markers survive around bad bytes", "x\xFFNEW-ALARM-INVALID\xC3",
     "x" + R + "NEW-ALARM-INVALID" + R},
};

TEST(DecodeLossy, ReplacesEachMaximalSubpartByOneReplacementCharacter) {
  for (const Case& c : ill_formed) {
    EXPECT_EQ(decode_lossy(std::string_view(c.bytes)), c.text) << c.what;
    EXPECT_EQ(decode_lossy(std::string(c.bytes)), c.text) << c.what << " (moved in)";
    EXPECT_FALSE(is_valid_utf8(c.bytes)) << c.what;
    // The replacement is valid text itself, so a second pass changes nothing.
    EXPECT_EQ(decode_lossy(c.text), c.text) << c.what;
  }
}

TEST(DecodeLossy, ValidTextComesBackUnchanged) {
  struct Valid {
    const char* what;
    std::string bytes;
  };
  const Valid valid[] = {
      {"empty", ""},
      {"ASCII", "stdin reminder body"},
      {"a leading byte-order mark stays", "\xEF\xBB\xBFhi"},
      {"line breaks and control characters stay", std::string("a\r\nb\0c\x1B[0m\x7F", 11)},
      {"two, three and four bytes", "\xC3\xA9\xE2\x82\xAC\xF0\x9D\x84\x9E"},
      {"the edges of the ranges",
       "\xC2\x80\xDF\xBF\xE0\xA0\x80\xED\x9F\xBF\xEE\x80\x80"
       "\xEF\xBF\xBF\xF0\x90\x80\x80\xF4\x8F\xBF\xBF"},
      {"U+FFFD itself", R},
  };
  for (const Valid& c : valid) {
    EXPECT_EQ(decode_lossy(std::string_view(c.bytes)), c.bytes) << c.what;
    EXPECT_EQ(decode_lossy(std::string(c.bytes)), c.bytes) << c.what << " (moved in)";
    EXPECT_TRUE(is_valid_utf8(c.bytes)) << c.what;
  }
}

TEST(DecodeLossy, ALongValidRunAroundOneBadByteKeepsEveryOtherByte) {
  // Long ASCII runs take a faster path; the bad byte must still be found
  // wherever it falls within a word.
  for (std::size_t at = 0; at < 24; ++at) {
    std::string bytes(40, 'a');
    bytes[at] = '\xFE';
    std::string expected = std::string(at, 'a') + R + std::string(40 - at - 1, 'a');
    EXPECT_EQ(decode_lossy(bytes), expected) << "bad byte at " << at;
  }
}

// Cut where lossy_piece_length says, at any piece size, each piece decodes
// to its share of the whole text: the cases above, and runs where a cut
// falls inside a sequence, whole or broken, at every offset.
TEST(DecodeLossy, PiecesCutWhereTheLengthSaysDecodeAsTheWhole) {
  std::vector<std::string> inputs;
  for (const Case& c : ill_formed) inputs.push_back(c.bytes);
  inputs.push_back(std::string(50, '\xFF'));
  inputs.push_back(std::string(50, '\x80'));
  for (const std::string& unit : {std::string("\xF0\x9F\x98\x80"), std::string("\xF0\x9F\x98"),
                                  std::string("\xE2\x82"), std::string("\xC3\xA9")}) {
    std::string run = "x";
    for (int i = 0; i < 12; ++i) run += unit;
    inputs.push_back(run);
  }
  for (const std::string& bytes : inputs) {
    const std::string whole = decode_lossy(bytes);
    for (std::size_t limit = 4; limit <= bytes.size() + 1; ++limit) {
      std::string pieces;
      std::string_view rest = bytes;
      while (!rest.empty()) {
        const std::size_t length = lossy_piece_length(rest, limit);
        ASSERT_GT(length, 0u);
        ASSERT_LE(length, limit);
        pieces += decode_lossy(rest.substr(0, length));
        rest.remove_prefix(length);
      }
      EXPECT_EQ(pieces, whole) << testing::PrintToString(bytes) << " in pieces of " << limit;
    }
  }
}

TEST(DecodeLossy, APieceEndsBeforeWhatCanStartASequence) {
  struct Cut {
    std::string bytes;
    std::size_t limit;
    std::size_t length;
  };
  const Cut cuts[] = {
      {"abcdef", 4, 4},  // ASCII: anywhere
      {"ab\xC3\xA9"
       "cd",
       4, 4},  // after a whole sequence
      {"abc\xC3\xA9"
       "d",
       4, 3},  // before its lead byte, not inside
      {"a\xF0\x9F\x98\x80"
       "b",
       4, 1},                              // a four-byte sequence goes whole
      {"\x80\x80\x80\x80\x80\x80", 4, 4},  // continuations only: no sequence has room
      {"abc", 4, 3},                       // the whole when it fits
  };
  for (const Cut& c : cuts) {
    EXPECT_EQ(lossy_piece_length(c.bytes, c.limit), c.length) << testing::PrintToString(c.bytes);
  }
}

// Code points at the edges of each encoded length, with their bytes.
struct Encoded {
  char32_t value;
  std::string bytes;
};
const Encoded encodings[] = {
    {0x00, std::string(1, '\0')},
    {0x7F, "\x7F"},
    {0x80, "\xC2\x80"},
    {0x7FF, "\xDF\xBF"},
    {0x800, "\xE0\xA0\x80"},
    {0xFFFD, R},
    {0xFFFF, "\xEF\xBF\xBF"},
    {0x10000, "\xF0\x90\x80\x80"},
    {0x1F600, "\xF0\x9F\x98\x80"},
    {0x10FFFF, "\xF4\x8F\xBF\xBF"},
};

TEST(CodePoints, EncodeAndReadBackAtTheEdgesOfEachLength) {
  for (const Encoded& c : encodings) {
    std::string out = "<";
    append_utf8(out, c.value);
    EXPECT_EQ(out, "<" + c.bytes) << std::hex << static_cast<unsigned>(c.value);
    // Read from the front of longer text: only its own bytes are taken.
    const CodePoint read = first_code_point(c.bytes + "\xC3\xA9z");
    EXPECT_EQ(read.value, c.value) << std::hex << static_cast<unsigned>(c.value);
    EXPECT_EQ(read.length, c.bytes.size()) << std::hex << static_cast<unsigned>(c.value);
  }
}

TEST(CodePoints, SurrogatesGetTheirGeneralisedThreeByteForm) {
  // Text from Windows carries an unpaired surrogate this way; it is not
  // valid UTF-8, and the lossy decoder replaces it.
  std::string high;
  append_utf8(high, 0xD800);
  EXPECT_EQ(high, "\xED\xA0\x80");
  std::string low;
  append_utf8(low, 0xDFFF);
  EXPECT_EQ(low, "\xED\xBF\xBF");
  EXPECT_FALSE(is_valid_utf8(high + low));
}

TEST(CodePoints, ReadingIllFormedBytesStaysWithinTheText) {
  const struct {
    const char* what;
    std::string bytes;
    std::size_t length;
  } cases[] = {
      {"a stray continuation byte", "\x80\x80\x80", 1},
      {"a two-byte lead at the end", "\xC3", 1},
      {"a three-byte lead with one byte after it", "\xE2\x82", 2},
      {"a four-byte lead with two bytes after it", "\xF0\x9F\x98", 3},
      {"a byte that never leads", "\xFF\x41\x41\x41\x41", 4},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(first_code_point(c.bytes).length, c.length) << c.what;
  }
}

TEST(CodePoints, CountsCharactersNotBytes) {
  EXPECT_EQ(code_point_count(""), 0u);
  EXPECT_EQ(code_point_count("--format"), 8u);
  EXPECT_EQ(code_point_count("caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80"), 8u);
}

TEST(DecodeLossy, TheChecksDecodeTheSameWay) {
  EXPECT_EQ(checks::decode_lossy(std::string_view("\xC3\x28")), R + "(");
}

}  // namespace
}  // namespace util
