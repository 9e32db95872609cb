#pragma once
// The Windows quoting corpus: argument lists with the command line that
// carries them, and raw command lines with what the C runtime parsed.

#include <span>
#include <string_view>

struct WindowsQuotingCase {
  std::string_view id;
  std::span<const std::string_view> args;
  std::string_view cmdline_minimal;
};

struct WindowsParseCase {
  std::string_view id;
  std::string_view tail;
  std::span<const std::string_view> parsed;
};

#include "tests/data/windows_quoting_corpus.inc"
