#include "checks/isolated_home.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "checks/repeat_launch.h"
#include "harness/check_contract.h"
#include "platform/fs.h"
#include "platform/process_info.h"
#include "platform/random.h"

namespace checks {
namespace {

constexpr std::string_view name_alphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
constexpr std::size_t name_random_chars = 6;
constexpr std::uint32_t reseed_before_attempt = 3;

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

// How long the exit waits for checks to let go of their homes before it
// removes them anyway. Mostly a check holds its home while the tool runs.
constexpr std::chrono::seconds exit_grace{10};

// The homes that exist right now. When the process ends while checks still
// run (a report that cannot be written, fail-fast, an interrupt), their
// homes would outlive it: the exit removes every listed one. A home is
// listed in the same step that makes its directory and stays listed until
// its removal is over, and once the exit has begun no home is made. The
// exit first waits a while for the checks to let go of their homes: a
// check, or the tool it runs, may still write into one, and a write after
// the removal would make the home again.
class LiveHomes {
 public:
  platform::Status create(const std::string& path) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (closing_) park(lock);
    if (!hook_installed_) hook_installed_ = platform::at_exit_now([] { live_homes().close(); });
    platform::Status made = platform::create_directory(path);
    if (made.ok()) homes_.push_back(Home{path, std::this_thread::get_id(), false});
    return made;
  }

  // Removes the home, then takes it off the list: the exit removes it
  // meanwhile as well, and never a directory of that name that a later
  // home claimed.
  void release(const std::string& path) noexcept {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      const auto it = find(path, false);
      if (it != homes_.end()) it->removing = true;
    }
    platform::remove_tree(path);
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      const auto it = find(path, true);
      if (it != homes_.end()) homes_.erase(it);
    }
    released_.notify_all();
  }

  // Keeps the home of a failed check and reports it, unless the exit has
  // begun: a failure that comes while the run is ending is not reported,
  // and its home goes with the others. False when it was not kept.
  bool keep(const std::string& path) noexcept {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (closing_) return false;
    const auto it = find(path, false);
    if (it == homes_.end()) return false;
    homes_.erase(it);
    report_kept_home(path);
    released_.notify_all();
    return true;
  }

  static LiveHomes& live_homes() {
    // Never destroyed: the exit may come while static destructors run.
    static auto* const homes = new LiveHomes();
    return *homes;
  }

 private:
  struct Home {
    std::string path;
    std::thread::id holder;
    bool removing;
  };

  std::vector<Home>::iterator find(const std::string& path, bool removing) {
    return std::find_if(homes_.begin(), homes_.end(), [&](const Home& home) {
      return home.path == path && home.removing == removing;
    });
  }

  // The exit's hook. A home that the exiting thread holds itself is not
  // waited for: it can only be let go of after the exit.
  void close() noexcept {
    std::unique_lock<std::mutex> lock(mutex_);
    closing_ = true;
    const std::thread::id self = std::this_thread::get_id();
    released_.wait_for(lock, exit_grace, [&] {
      return std::all_of(homes_.begin(), homes_.end(),
                         [&](const Home& home) { return home.holder == self; });
    });
    for (const Home& home : homes_) platform::remove_tree(home.path);
    homes_.clear();
  }

  // A thread that would make a home after the exit began waits for the
  // process to end.
  [[noreturn]] void park(std::unique_lock<std::mutex>& lock) {
    for (;;) released_.wait(lock);
  }

  std::mutex mutex_;
  std::condition_variable released_;
  std::vector<Home> homes_;
  bool closing_ = false;
  bool hook_installed_ = false;
};

void release(std::string& path, bool keep = false) noexcept {
  if (path.empty()) return;
  if (!keep || !LiveHomes::live_homes().keep(path)) {
    LiveHomes::live_homes().release(path);
    forget_launch(path);
  }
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

IsolatedHome::IsolatedHome(IsolatedHome&& other) noexcept
    : path_(std::move(other.path_)), unwinding_at_creation_(other.unwinding_at_creation_) {
  other.path_.clear();
}

IsolatedHome& IsolatedHome::operator=(IsolatedHome&& other) noexcept {
  if (this != &other) {
    release(path_);
    path_ = std::move(other.path_);
    unwinding_at_creation_ = other.unwinding_at_creation_;
    other.path_.clear();
  }
  return *this;
}

IsolatedHome::~IsolatedHome() {
  release(path_, failing() && keep_homes_asked());
}

bool IsolatedHome::failing() const noexcept {
  // A check fails by raising its failure, so its home is released while
  // that failure unwinds the check.
  return std::uncaught_exceptions() > unwinding_at_creation_;
}

std::string draw_scratch_name(FastRng& names) {
  std::string name = ".tmp";
  for (std::size_t i = 0; i < name_random_chars; ++i) {
    name.push_back(name_alphabet[names.below(static_cast<std::uint32_t>(name_alphabet.size()))]);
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
    if (attempt == reseed_before_attempt) {
      if (std::optional<std::uint64_t> seed = reseed(); seed.has_value()) names = FastRng(*seed);
    }
    std::string path = platform::join_path(base, draw_scratch_name(names));
    platform::Status made = LiveHomes::live_homes().create(path);
    if (made.ok()) return IsolatedHome(std::move(path));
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
