#pragma once
// Helpers shared by the terminal tests: compiled entries made by hand,
// scratch directories, entries compiled by tic, and environment overrides.

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/env.h"
#include "tests/support/process_state.h"

namespace terminal_test {

// A compiled entry byte by byte. The header's counts follow the sections
// unless a test overrides them to describe something malformed.
struct CompiledEntry {
  std::uint16_t magic = 0x011A;
  std::string names = std::string("test|a test terminal") + '\0';
  std::vector<std::uint8_t> flags;
  std::vector<std::uint32_t> numbers;
  std::vector<std::uint16_t> offsets;
  std::string table;
  std::optional<std::int16_t> header_override[5];  // names, flags, numbers, offsets, table
  bool pad = true;

  static void put16(std::string& out, std::uint32_t value) {
    out.push_back(static_cast<char>(value & 0xFF));
    out.push_back(static_cast<char>((value >> 8) & 0xFF));
  }

  std::string bytes() const {
    const std::size_t sizes[5] = {names.size(), flags.size(), numbers.size(), offsets.size(),
                                  table.size()};
    std::string out;
    put16(out, magic);
    for (std::size_t i = 0; i < 5; ++i) {
      put16(out, header_override[i] ? static_cast<std::uint16_t>(*header_override[i])
                                    : static_cast<std::uint32_t>(sizes[i]));
    }
    out += names;
    for (std::uint8_t flag : flags) out.push_back(static_cast<char>(flag));
    if (pad && (names.size() + flags.size()) % 2 != 0) out.push_back('\0');
    for (std::uint32_t number : numbers) {
      put16(out, number);
      if (magic == 0x021E) put16(out, number >> 16);
    }
    for (std::uint16_t offset : offsets) put16(out, offset);
    out += table;
    return out;
  }

  // Sets string capability `index` to `value` (appended to the table).
  void set_string(std::size_t index, std::string_view value) {
    if (offsets.size() <= index) offsets.resize(index + 1, 0xFFFF);
    offsets[index] = static_cast<std::uint16_t>(table.size());
    table.append(value);
    table.push_back('\0');
  }
};

// A fresh directory under the system's temporary directory, removed with
// everything in it when the object goes.
class ScratchDir {
 public:
  ScratchDir() {
    std::random_device seed;
    std::mt19937_64 random(seed());
    path_ = base() / ("terminal-test-" + std::to_string(random()));
    std::filesystem::create_directories(path_);
  }
  ~ScratchDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::filesystem::path& path() const { return path_; }

  // On Windows the working directory rather than the temporary directory:
  // a drive-less path can then stand in a ":"-separated list.
  static std::filesystem::path base() {
#ifdef _WIN32
    return std::filesystem::current_path();
#else
    return std::filesystem::temp_directory_path();
#endif
  }
  std::string str() const {
    return path_.string();
  }

  // Writes `bytes` to the relative path `name`, creating directories.
  std::string write(const std::filesystem::path& name, std::string_view bytes) const {
    std::filesystem::path file = (path_ / name).make_preferred();
    std::filesystem::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    std::u8string text = file.u8string();
    return std::string(text.begin(), text.end());
  }

 private:
  std::filesystem::path path_;
};

// Sets or unsets a variable for the lifetime of the object.
using EnvOverride = test_support::ScopedEnv;

#ifndef _WIN32
// Compiles terminfo source text with tic into `directory` (tic's own tree
// layout). True when tic succeeded.
inline bool compile_with_tic(const ScratchDir& scratch, const std::string& directory,
                             std::string_view source) {
  std::string source_file = scratch.write("source.ti", source);
  std::string command = "tic -x -o '" + directory + "' '" + source_file + "' 2>/dev/null";
  return std::system(command.c_str()) == 0;
}
#endif

}  // namespace terminal_test
