/*
 * Picks the seed for a shuffled run and reorders the checks by it. The order comes from a chain of
 * SipHash values over the seed and a hash of the names, with no other source of randomness, so a
 * run can be repeated from its seed as long as the selected names and their starting order are the
 * same.
 */
#include "harness/run/shuffle.h"

#include <string>
#include <utility>

#include "harness/check_contract.h"
#include "util/siphash.h"

namespace harness {
namespace {

// Lowest byte first by shifting, so the hashed bytes do not depend on the machine's byte order.
void append_u64(std::string& bytes, std::uint64_t value) {
  for (int i = 0; i < 8; ++i) {
    bytes += static_cast<char>(static_cast<unsigned char>(value >> (8 * i)));
  }
}

std::uint64_t names_hash(const std::vector<PlannedEntry>& checks) {
  // Sized first: the bytes of every name are held at once, but only once.
  std::size_t size = 8;
  for (const PlannedEntry& check : checks) size += 8 + check.name().size() + 1 + 8;
  std::string bytes;
  bytes.reserve(size);
  append_u64(bytes, checks.size());
  for (const PlannedEntry& check : checks) {
    append_u64(bytes, 2);
    bytes += check.name();
    // Ends the name with a byte that UTF-8 text never contains, which keeps neighbouring names
    // apart in the hash.
    bytes += '\xFF';
    append_u64(bytes, 0);
  }
  return util::siphash13(bytes);
}

}  // namespace

void shuffle_checks(std::uint64_t seed, std::vector<PlannedEntry>& checks) {
  const std::size_t n = checks.size();
  const std::uint64_t names = names_hash(checks);
  std::uint64_t state = seed;
  for (std::size_t i = 0; i < n; ++i) {
    std::string block;
    append_u64(block, state);
    append_u64(block, names);
    state = util::siphash13(block);
    // Picks from the places not yet settled: with n = 5, i = 2 and a remainder of 1, j is 3. Since
    // i < n, the divisor is at least 1.
    const std::size_t j = i + static_cast<std::size_t>(state % (n - i));
    if (j != i) std::swap(checks[i], checks[j]);
  }
}

std::optional<std::uint64_t> seed_from_clock(std::chrono::system_clock::time_point now) {
  const auto since_epoch = now - std::chrono::system_clock::time_point{};
  if (since_epoch.count() < 0) return std::nullopt;
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch).count();
  return static_cast<std::uint64_t>(ns);
}

std::optional<std::uint64_t> choose_shuffle_seed(const HarnessOptions& options) {
  if (options.shuffle_seed) return options.shuffle_seed;
  if (!options.shuffle) return std::nullopt;
  const auto seed = seed_from_clock(std::chrono::system_clock::now());
  if (!seed) fatal("Failed to get system time: the system clock reads a time before 1970-01-01");
  return seed;
}

}  // namespace harness
