#include "checks/isolated_home.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "harness/check_contract.h"
#include "platform/fs.h"
#include "platform/process_info.h"
#include "platform/random.h"

namespace checks {
namespace {

constexpr std::string_view kNameAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
constexpr std::size_t kNameRandomChars = 6;
constexpr std::uint32_t kReseedBeforeAttempt = 3;

// Seeded once per thread from everything that tells threads and runs
// apart, so that concurrent checks rarely race for the same name.
FastRng& thread_generator() {
  thread_local FastRng generator = [] {
    std::uint64_t seed = platform::os_random_u64().value_or(0);
    seed ^= static_cast<std::uint64_t>(std::hash<std::thread::id>{}(std::this_thread::get_id()));
    seed ^= static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    return FastRng(seed);
  }();
  return generator;
}

// The homes that exist right now. When the harness ends the process while
// checks still run (a report that cannot be written, fail-fast), their
// homes would outlive it; the process's exit removes them from this list.
class LiveHomes {
 public:
  void add(const std::string& path) {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (!hook_installed_) hook_installed_ = platform::at_exit_now([] { live_homes().remove_all(); });
    paths_.push_back(path);
  }

  void forget(const std::string& path) noexcept {
    const std::lock_guard<std::mutex> lock(mutex_);
    const auto it = std::find(paths_.begin(), paths_.end(), path);
    if (it != paths_.end()) paths_.erase(it);
  }

  static LiveHomes& live_homes() {
    // Never destroyed: the exit may come while static destructors run.
    static LiveHomes* const homes = new LiveHomes();
    return *homes;
  }

 private:
  void remove_all() noexcept {
    const std::lock_guard<std::mutex> lock(mutex_);
    for (const std::string& path : paths_) platform::remove_tree(path);
    paths_.clear();
  }

  std::mutex mutex_;
  std::vector<std::string> paths_;
  bool hook_installed_ = false;
};

// Releases a home: out of the list first, so the exit never removes a
// directory of that name that a later home may have claimed.
void release(std::string& path) noexcept {
  if (path.empty()) return;
  LiveHomes::live_homes().forget(path);
  platform::remove_tree(path);
  path.clear();
}

platform::Result<std::string> absolute_temp_directory() {
  platform::Result<std::string> base = platform::temp_directory();
  if (!base.ok() || platform::is_absolute_path(*base)) return base;
  platform::Result<std::string> cwd = platform::current_directory();
  if (!cwd.ok()) return cwd;
  return platform::join_path(*cwd, *base);
}

}  // namespace

IsolatedHome::IsolatedHome(IsolatedHome&& other) noexcept : path_(std::move(other.path_)) {
  other.path_.clear();
}

IsolatedHome& IsolatedHome::operator=(IsolatedHome&& other) noexcept {
  if (this != &other) {
    release(path_);
    path_ = std::move(other.path_);
    other.path_.clear();
  }
  return *this;
}

IsolatedHome::~IsolatedHome() { release(path_); }

std::string draw_scratch_name(FastRng& names) {
  std::string name = ".tmp";
  for (std::size_t i = 0; i < kNameRandomChars; ++i) {
    name.push_back(kNameAlphabet[names.below(static_cast<std::uint32_t>(kNameAlphabet.size()))]);
  }
  return name;
}

platform::Result<IsolatedHome> IsolatedHome::create() {
  platform::Result<std::string> base = absolute_temp_directory();
  if (!base.ok()) return std::move(base).error();
  return create_in(*base, thread_generator().split(), [] { return platform::os_random_u64(); });
}

platform::Result<IsolatedHome> IsolatedHome::create_in(const std::string& base, FastRng names,
                                                       const SeedSource& reseed) {
  for (std::uint32_t attempt = 0; attempt < max_scratch_attempts; ++attempt) {
    if (attempt == kReseedBeforeAttempt) {
      if (std::optional<std::uint64_t> seed = reseed(); seed.has_value()) names = FastRng(*seed);
    }
    std::string path = platform::join_path(base, draw_scratch_name(names));
    platform::Status made = platform::create_directory(path);
    if (made.ok()) {
      LiveHomes::live_homes().add(path);
      return IsolatedHome(std::move(path));
    }
    const platform::ErrorKind kind = made.error().kind;
    if (kind != platform::ErrorKind::already_exists &&
        kind != platform::ErrorKind::address_in_use) {
      return std::move(made).error().with_path(std::move(path));
    }
  }
  return platform::make_error(platform::ErrorKind::already_exists, "too many temporary files exist",
                              base);
}

std::string_view jov_build_path() noexcept {
  return INTAKE_JOV_BUILD_PATH;
}

std::string settings_text(std::string_view build_path) {
  std::string p(build_path);
  for (char& c : p) {
    if (c == '\\') c = '/';
  }
  std::string text;
  text.reserve(44 + 2 * p.size());
  text += R"({"env":{"JOV":")";
  text += p;
  text += R"(","LIVE":")";
  text += p;
  text += R"( live"},"hooks":{}})";
  return text;
}

TargetCommand build_target_command(const std::string& home) {
  const std::string claude = platform::join_path(home, ".claude");
  harness::expect_ok(platform::create_directories(claude));
  const std::string settings = settings_text(jov_build_path());
  harness::expect_ok(platform::write_file(platform::join_path(claude, "settings.json"), settings));
  harness::expect_ok(platform::write_file(platform::join_path(claude, "LIVE_AGENT_IDS.json"),
                                          live_agent_registry_text));
  harness::expect_ok(platform::create_directories(platform::join_path(home, "hux")));
  auto found = TargetCommand::for_target("jov");
  if (!found.ok()) harness::fail_unexpected(found.error().describe());
  TargetCommand command = std::move(found).value();
  command.env("HOME", home)
      .env("USERPROFILE", home)
      .env("HUX_HOME", home + platform::path_separator + "hux");
  return command;
}

}  // namespace checks
