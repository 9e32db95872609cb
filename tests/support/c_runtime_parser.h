#pragma once
// A reference for how the Microsoft C runtime splits a command line into
// arguments, used to check the quoting (the unit tests hold it against the
// runtime's own results; the fuzz target against the quoting). White
// space outside quotes separates; 2n backslashes and a quote give n
// backslashes and toggle quoting, 2n+1 give n and a literal quote; inside
// quotes a doubled quote is a literal one; other backslashes stay.

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// The arguments after the program name.
inline std::vector<std::string> parse_like_c_runtime(std::string_view line) {
  std::vector<std::string> args;
  std::size_t i = 0;
  for (;;) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    if (i == line.size()) return args;
    std::string arg;
    bool quoted = false;
    while (i < line.size() && (quoted || (line[i] != ' ' && line[i] != '\t'))) {
      std::size_t backslashes = 0;
      while (i < line.size() && line[i] == '\\') {
        ++backslashes;
        ++i;
      }
      if (i < line.size() && line[i] == '"') {
        arg.append(backslashes / 2, '\\');
        if (backslashes % 2 == 1) {
          arg += '"';
        } else if (quoted && i + 1 < line.size() && line[i + 1] == '"') {
          arg += '"';
          ++i;
        } else {
          quoted = !quoted;
        }
        ++i;
      } else {
        arg.append(backslashes, '\\');
        if (i < line.size() && (quoted || (line[i] != ' ' && line[i] != '\t'))) arg += line[i++];
      }
    }
    args.push_back(std::move(arg));
  }
}

// The program name and then the arguments. The name has rules of its own:
// it runs to the next double quote when it starts with one, else to the
// first blank, with no escapes.
inline std::vector<std::string> parse_command_line_like_c_runtime(std::string_view line) {
  std::size_t i = 0;
  std::string program;
  if (i < line.size() && line[i] == '"') {
    ++i;
    while (i < line.size() && line[i] != '"') program += line[i++];
    if (i < line.size()) ++i;
  } else {
    while (i < line.size() && line[i] != ' ' && line[i] != '\t') program += line[i++];
  }
  std::vector<std::string> out{std::move(program)};
  for (std::string& arg : parse_like_c_runtime(line.substr(i))) out.push_back(std::move(arg));
  return out;
}
