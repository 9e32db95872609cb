// Runs a fuzz target's entry over kept inputs without the fuzzing engine:
// every file named on the command line, and every file in each directory
// named. The regular test build replays the seed corpora and the kept
// crashers this way, so a fixed finding stays fixed.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/fs.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

int replay(const std::filesystem::path& file) {
  const auto bytes = platform::read_file(file.string());
  if (!bytes.ok()) {
    std::fprintf(stderr, "replay: cannot read %s\n", file.string().c_str());
    return 1;
  }
  // A copy of exactly the input's size, so that a read past its end is a
  // finding under the sanitizers as it is under the engine.
  std::vector<std::uint8_t> data(bytes->begin(), bytes->end());
  LLVMFuzzerTestOneInput(data.data(), data.size());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  int failures = 0;
  std::size_t count = 0;
  for (int i = 1; i < argc; ++i) {
    const std::filesystem::path arg(argv[i]);
    std::error_code ec;
    if (std::filesystem::is_directory(arg, ec)) {
      for (const auto& entry : std::filesystem::directory_iterator(arg)) {
        if (!entry.is_regular_file()) continue;
        failures += replay(entry.path());
        ++count;
      }
    } else {
      failures += replay(arg);
      ++count;
    }
  }
  std::fprintf(stderr, "replay: %zu inputs\n", count);
  return failures == 0 && count > 0 ? 0 : 1;
}
