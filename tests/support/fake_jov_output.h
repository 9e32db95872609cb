#pragma once
// What the fake tool (tests/fixtures/fake_jov.cpp) writes, for the fake and
// the tests that read it: its filler bytes, and its record file, one entry
// a line, every value in a notation that keeps the line printable ASCII
// (the fake writes it with record_escape; the tests read it back with
// parse_record).

#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/text_lines.h"

namespace test_support {

// Filler byte number i of a stream.
inline char filler_byte(std::size_t i) {
  return static_cast<char>('!' + i % 89);
}

// The first `count` filler bytes of a stream.
inline std::string filler(std::size_t count) {
  std::string out(count, '\0');
  for (std::size_t i = 0; i < count; ++i) out[i] = filler_byte(i);
  return out;
}

// Bytes outside printable ASCII, and the backslash, become \xHH.
inline std::string record_escape(std::string_view bytes) {
  static constexpr char digits[] = "0123456789ABCDEF";
  std::string out;
  for (const char ch : bytes) {
    const auto b = static_cast<unsigned char>(ch);
    if (b >= 0x20 && b < 0x7F && b != '\\') {
      out += ch;
    } else {
      out += "\\x";
      out += digits[b >> 4];
      out += digits[b & 0xF];
    }
  }
  return out;
}

// The notation back to bytes.
inline std::string record_unescape(std::string_view value) {
  std::string out;
  for (std::size_t i = 0; i < value.size(); ++i) {
    if (value[i] == '\\' && i + 3 < value.size() && value[i + 1] == 'x') {
      out += static_cast<char>(std::stoi(std::string(value.substr(i + 2, 2)), nullptr, 16));
      i += 3;
    } else {
      out += value[i];
    }
  }
  return out;
}

// One record: the arguments in order and the other entries by key
// ("env HOME", "file .claude/settings.json", "stdin", ...).
struct Record {
  std::vector<std::string> args;
  std::map<std::string, std::string> entries;

  std::string get(const std::string& key) const {
    auto it = entries.find(key);
    return it == entries.end() ? "(absent)" : it->second;
  }
};

inline Record parse_record(const std::string& text) {
  Record record;
  for (const std::string& line : lines_of(text)) {
    const std::size_t space = line.find(' ');
    const std::string kind = line.substr(0, space);
    const std::string rest = space == std::string::npos ? "" : line.substr(space + 1);
    if (kind == "arg") {
      record.args.push_back(record_unescape(rest));
    } else if (kind == "env" || kind == "file") {
      const std::size_t second = rest.find(' ');
      record.entries[kind + " " + rest.substr(0, second)] =
          second == std::string::npos ? "" : record_unescape(rest.substr(second + 1));
    } else {
      record.entries[kind] = record_unescape(rest);
    }
  }
  return record;
}

}  // namespace test_support
