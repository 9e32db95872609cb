#pragma once
// The command line of a Windows process, built so that the Microsoft C
// runtime's argument parsing gives the child each argument unchanged.

#include <string>
#include <string_view>
#include <vector>

namespace util {

// Appends one argument: as it is when it is not empty and holds no space,
// tab, line feed, vertical tab or double quote; otherwise between double
// quotes, where n backslashes before a quote become 2n+1 backslashes and
// the quote, n backslashes at the end become 2n, and other backslashes stay.
void append_windows_argument(std::string& out, std::string_view argument);

// The program between double quotes (the runtime reads the program name up
// to the next quote, without escapes), then each argument after one space.
// The text is UTF-8; a program holding a double quote cannot be written
// and must be refused by the caller.
std::string quote_windows_command_line(std::string_view program,
                                       const std::vector<std::string>& args);

}  // namespace util
