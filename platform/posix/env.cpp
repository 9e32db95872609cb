// POSIX only: the process environment.
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "platform/env.h"
#include "util/utf8.h"

// Reads and changes the process environment through getenv, setenv, unsetenv and the environ
// array. Single lookups go through env_raw, on which the text and presence checks build, while the
// two listings walk environ themselves. Each of these accesses holds the one mutex from env_mutex,
// and results are copied into strings before it is released, so no caller keeps a pointer that a
// later change could invalidate.
extern char** environ;  // NOLINT(readability-redundant-declaration)

namespace platform {
namespace {

// setenv/unsetenv and getenv race with each other; the checker changes its
// environment only in tests, but keep lookups consistent there too.
std::mutex& env_mutex() {
  static std::mutex m;
  return m;
}

}  // namespace

std::optional<std::string> env_raw(std::string_view name) {
  const std::string key(name);
  std::lock_guard lock(env_mutex());
  const char* value = std::getenv(key.c_str());
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

std::optional<std::string> env_text(std::string_view name) {
  auto value = env_raw(name);
  // A value that is not valid UTF-8 reads as unset here, although env_present still reports the
  // variable.
  if (!value || !util::is_valid_utf8(*value)) return std::nullopt;
  return value;
}

bool env_present(std::string_view name) {
  return env_raw(name).has_value();
}

std::vector<std::pair<std::string, std::string>> env_list() {
  std::vector<std::pair<std::string, std::string>> out;
  std::lock_guard lock(env_mutex());
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    const std::string_view text(*entry);
    // Splits at the first '=', so "A=b=c" gives "A" and "b=c". An entry without '=' is skipped
    // here but kept by env_entries.
    const auto eq = text.find('=');
    if (eq == std::string_view::npos) continue;
    out.emplace_back(std::string(text.substr(0, eq)), std::string(text.substr(eq + 1)));
  }
  return out;
}

std::vector<std::string> env_entries() {
  std::vector<std::string> out;
  std::lock_guard lock(env_mutex());
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    out.emplace_back(*entry);
  }
  return out;
}

bool env_names_equal(std::string_view a, std::string_view b) noexcept {
  return a == b;
}

bool env_name_has_prefix(std::string_view name, std::string_view prefix) noexcept {
  // substr stops at the end of a short name, which then compares unequal.
  return name.substr(0, prefix.size()) == prefix;
}

bool env_set(std::string_view name, std::string_view value) {
  const std::string key(name);
  const std::string val(value);
  std::lock_guard lock(env_mutex());
  return ::setenv(key.c_str(), val.c_str(), 1) == 0;
}

bool env_unset(std::string_view name) {
  const std::string key(name);
  std::lock_guard lock(env_mutex());
  return ::unsetenv(key.c_str()) == 0;
}

}  // namespace platform
