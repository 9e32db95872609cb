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
#include "checks/target_lookup.h"
#include "harness/check_contract.h"
#include "harness/output_capture.h"
#include "platform/fs.h"
#include "platform/process_info.h"
#include "platform/random.h"
#include "platform/thread.h"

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

// How long the exit waits at least for an idle remover to end.
constexpr std::chrono::seconds remover_end{1};

// The remover walks a home's tree iteratively; its own stack needs little.
constexpr std::size_t remover_stack = std::size_t{256} * 1024;

// The homes that exist right now. When the process ends while checks still
// run (a report that cannot be written, fail-fast, an interrupt), their
// homes would outlive it: the exit removes every listed one. A home is
// listed in the same step that makes its directory and stays listed until
// its removal has succeeded (or it has left its path), and once the exit
// has begun no home is made. A removal that failed (out of descriptors
// while other checks hold their pipes, say) is tried again whenever a
// check lets go of its home, and at the exit. The exit first waits a while
// for the checks to let go of their homes: a check, or the tool it runs,
// may still write into one, and a write after the removal would make the
// home again. A home is known by its path and the identity of the
// directory made there, so a removal never takes a directory of that name
// that a later home claimed, nor one the tool put there.
class LiveHomes {
 public:
  platform::Result<platform::Directory> create(const std::string& path) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (closing_) park(lock);
    if (!hook_installed_) hook_installed_ = platform::at_exit_now([] { live_homes().close(); });
    // Its entry is made before its directory: once the directory exists,
    // listing it must not need memory that may have run out.
    Home entry{path, {}, std::this_thread::get_id(), State::held};
    // Checks that hold their homes at once run on several workers: there a
    // check's own removal overlaps the others' work anyway, and a remover
    // thread would only add its start and its end to the run.
    if (std::any_of(homes_.begin(), homes_.end(),
                    [](const Home& home) { return home.state == State::held; })) {
      concurrent_ = true;
    }
    homes_.reserve(homes_.size() + 1);
    platform::Result<platform::Directory> made = platform::Directory::create(path);
    if (made.ok()) {
      entry.identity = made->identity();
      homes_.push_back(std::move(entry));
    }
    return made;
  }

  // Removes the home, then takes it off the list, or leaves it there for
  // a later try when anything stayed; then tries again the homes whose
  // removal failed before.
  void release(const std::string& path, const platform::FileIdentity& identity) noexcept {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      const auto it = find(path, identity);
      if (it != homes_.end()) {
        it->state = State::removing;
        if (hand_to_remover(path, identity)) {
          // Nobody holds it now: the exit waits for it whichever thread
          // ends the process.
          it->holder = std::thread::id();
          return;
        }
      }
    }
    remove(path, identity);
    retry_failed();
    released_.notify_all();
  }

  // From now on a released home is removed on a thread of its own, so the
  // check that released it goes on at once (with one worker, the next
  // check no longer waits for the last one's removal).
  void remove_in_background() noexcept {
    const std::lock_guard<std::mutex> lock(mutex_);
    background_ = true;
  }

  // Keeps the home of a failed check and reports it, unless the exit has
  // begun: a failure that comes while the run is ending is not reported,
  // and its home goes with the others. False when it was not kept.
  bool keep(const std::string& path, const platform::FileIdentity& identity) noexcept {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (closing_) return false;
    const auto it = find(path, identity);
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
  enum class State { held, removing, failed };

  struct Home {
    std::string path;
    platform::FileIdentity identity;
    std::thread::id holder;
    State state;
  };

  std::vector<Home>::iterator find(const std::string& path,
                                   const platform::FileIdentity& identity) {
    return std::find_if(homes_.begin(), homes_.end(), [&](const Home& home) {
      return home.path == path && home.identity == identity;
    });
  }

  // One removal, outside the lock; the exit may remove the home meanwhile
  // as well, which the identity makes harmless.
  // A home no longer at its path (the tool moved it, and maybe put
  // something else there) is not tried again: nothing a later try could
  // find.
  void remove(const std::string& path, const platform::FileIdentity& identity) noexcept {
    bool removed = platform::remove_tree_checked(path, identity).ok();
    try {
      removed = removed || !platform::names_directory(path, identity);
    } catch (...) {
      // Out of memory: it stays listed.
    }
    const std::lock_guard<std::mutex> lock(mutex_);
    const auto it = find(path, identity);
    if (it == homes_.end()) return;
    if (removed) {
      homes_.erase(it);
    } else {
      it->state = State::failed;
      it->holder = std::thread::id();
    }
  }

  void retry_failed() noexcept {
    std::vector<std::pair<std::string, platform::FileIdentity>> again;
    try {
      const std::lock_guard<std::mutex> lock(mutex_);
      for (Home& home : homes_) {
        if (home.state != State::failed) continue;
        again.emplace_back(home.path, home.identity);
        home.state = State::removing;
      }
    } catch (...) {
      // Out of memory: the homes left marked as being removed are
      // removed at the exit.
    }
    for (const auto& [path, identity] : again) remove(path, identity);
  }

  // The exit's hook. A home that the exiting thread holds itself is not
  // waited for: it can only be let go of after the exit; nor one whose
  // removal failed, which nobody holds.
  // The homes handed to the remover are held by nobody, so they are waited
  // for too; the remover takes no new one once the exit has begun. It is
  // then told to end, and the sweep waits for its body to be over: the two
  // never remove the same tree at once (on Windows one's open handles would
  // make the other's removal fail), and no thread of it is left running,
  // or waiting, when the process terminates itself (the platform's exit
  // waits for a thread whose body ended until the system counts it as
  // gone, where one still at work would be killed wherever it is). An
  // idle remover ends at once, so it is given a moment even when the
  // checks took the whole grace; one still at a removal then is waited
  // for no longer.
  void close() noexcept {
    std::unique_lock<std::mutex> lock(mutex_);
    closing_ = true;
    const std::thread::id self = std::this_thread::get_id();
    const auto deadline = std::chrono::steady_clock::now() + exit_grace;
    released_.wait_until(lock, deadline, [&] {
      return std::all_of(homes_.begin(), homes_.end(), [&](const Home& home) {
        return home.holder == self || home.state == State::failed;
      });
    });
    if (remover_started_) {
      remover_stop_ = true;
      queued_.notify_one();
      released_.wait_until(lock, std::max(deadline, std::chrono::steady_clock::now() + remover_end),
                           [&] { return remover_ended_; });
      // Its body is over: let go of it, so that no thread of the process is
      // left unjoined and undetached at its end.
      if (remover_ended_) {
        const platform::Thread ended = std::move(remover_);
      }
    }
    for (const Home& home : homes_) (void)platform::remove_tree_checked(home.path, home.identity);
    homes_.clear();
  }

  // A thread that would make a home after the exit began waits for the
  // process to end.
  [[noreturn]] void park(std::unique_lock<std::mutex>& lock) {
    for (;;) released_.wait(lock);
  }

  // Queues the home for the remover thread, starting that thread first
  // when there is none yet; false when the home must be removed by the
  // caller: no background removal asked for, the exit begun, the remover
  // still at another home, checks that run at once, no memory for the
  // queue, or no thread to be had.
  bool hand_to_remover(const std::string& path, const platform::FileIdentity& identity) noexcept {
    // A busy remover would make this removal wait for others that run at
    // the same time on their own checks' threads (several workers): the
    // caller's thread removes it sooner. Once the exit has begun, no thread
    // is started and none is given work: the exit waits for the releasing
    // thread's own removal instead.
    if (!background_ || closing_ || remover_busy_ || concurrent_) return false;
    try {
      if (!remover_started_) {
        platform::Result<platform::Thread> started =
            platform::spawn_thread("home remover", remover_stack, [this] { run_remover(); });
        if (!started.ok()) return false;
        remover_ = std::move(started).value();
        remover_started_ = true;
      }
      queue_.emplace_back(path, identity);
      remover_busy_ = true;
    } catch (...) {
      return false;
    }
    queued_.notify_one();
    return true;
  }

  // The remover thread's body: removes the queued homes one after another,
  // each followed by another try of the homes whose removal failed, until
  // the exit tells it to end. It waits on a condition of its own, signalled
  // only by a new home in the queue and by that end.
  void run_remover() noexcept {
    // It inherited the output route of the check that started it, which it
    // would otherwise keep alive for good.
    harness::route_thread_output(nullptr);
    for (;;) {
      std::pair<std::string, platform::FileIdentity> next;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        queued_.wait(lock, [&] { return remover_stop_ || !queue_.empty(); });
        if (remover_stop_) {
          // What is still queued goes with the exit's sweep.
          remover_ended_ = true;
          released_.notify_all();
          return;
        }
        next = std::move(queue_.front());
        queue_.erase(queue_.begin());
      }
      remove(next.first, next.second);
      retry_failed();
      {
        const std::lock_guard<std::mutex> lock(mutex_);
        remover_busy_ = !queue_.empty();
      }
      released_.notify_all();
    }
  }

  std::mutex mutex_;
  std::condition_variable released_;
  std::condition_variable queued_;
  std::vector<Home> homes_;
  std::vector<std::pair<std::string, platform::FileIdentity>> queue_;
  platform::Thread remover_;
  bool closing_ = false;
  bool hook_installed_ = false;
  bool background_ = false;
  bool remover_started_ = false;
  bool remover_busy_ = false;
  bool concurrent_ = false;
  bool remover_stop_ = false;
  bool remover_ended_ = false;
};

void release(std::string& path, platform::Directory& directory, bool keep = false) noexcept {
  if (path.empty()) return;
  const platform::FileIdentity identity = directory.identity();
  // Closed first: on Windows a directory held open stays until it is closed.
  directory.close();
  if (!keep || !LiveHomes::live_homes().keep(path, identity)) {
    LiveHomes::live_homes().release(path, identity);
    forget_launch(path);
  }
  path.clear();
}

}  // namespace

void remove_homes_in_background() noexcept {
  LiveHomes::live_homes().remove_in_background();
}

namespace {

platform::Result<std::string> absolute_temp_directory() {
  platform::Result<std::string> base = platform::temp_directory();
  if (!base.ok() || platform::is_absolute_path(*base)) return base;
  platform::Result<std::string> cwd = platform::current_directory();
  if (!cwd.ok()) return cwd;
  return platform::join_path(*cwd, *base);
}

}  // namespace

IsolatedHome::IsolatedHome(IsolatedHome&& other) noexcept
    : path_(std::move(other.path_)),
      directory_(std::move(other.directory_)),
      unwinding_at_creation_(other.unwinding_at_creation_) {
  other.path_.clear();
}

IsolatedHome& IsolatedHome::operator=(IsolatedHome&& other) noexcept {
  if (this != &other) {
    release(path_, directory_);
    path_ = std::move(other.path_);
    directory_ = std::move(other.directory_);
    unwinding_at_creation_ = other.unwinding_at_creation_;
    other.path_.clear();
  }
  return *this;
}

IsolatedHome::~IsolatedHome() {
  release(path_, directory_, failing() && keep_homes_asked());
}

bool IsolatedHome::failing() const noexcept {
  // A check fails by raising its failure, so its home is released while
  // that failure unwinds the check.
  return std::uncaught_exceptions() > unwinding_at_creation_;
}

platform::Status IsolatedHome::put_file(std::string_view name, std::string_view bytes) const {
  platform::Status put = directory_.replace_file(name, bytes);
  if (!put.ok()) return std::move(put).error().with_path(platform::join_path(path_, name));
  return put;
}

platform::Result<platform::Directory> IsolatedHome::make_directory(std::string_view name) const {
  platform::Result<platform::Directory> made = directory_.make_directory(name);
  if (!made.ok()) return std::move(made).error().with_path(platform::join_path(path_, name));
  return made;
}

platform::Status IsolatedHome::check_in_place() const {
  if (directory_.is_at(path_)) return platform::Status::success();
  return platform::make_error(platform::ErrorKind::not_found,
                              "the home's path no longer names the directory made for it", path_);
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
  if (platform::Status safe = platform::check_entries_protected(*base); !safe.ok()) {
    return std::move(safe).error();
  }
  return create_in(*base, thread_generator().split(), [] { return platform::os_random_u64(); });
}

platform::Result<IsolatedHome> IsolatedHome::create_in(const std::string& base, FastRng names,
                                                       const SeedSource& reseed) {
  for (std::uint32_t attempt = 0; attempt < max_scratch_attempts; ++attempt) {
    if (attempt == reseed_before_attempt) {
      if (std::optional<std::uint64_t> seed = reseed(); seed.has_value()) names = FastRng(*seed);
    }
    std::string path = platform::join_path(base, draw_scratch_name(names));
    platform::Result<platform::Directory> made = LiveHomes::live_homes().create(path);
    if (made.ok()) return IsolatedHome(std::move(path), std::move(made).value());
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

namespace {

// An error about an entry of the directory `dir` names the entry's whole
// path.
platform::Status in_dir(platform::Status status, const std::string& dir) {
  if (status.ok()) return status;
  platform::Error error = std::move(status).error();
  std::string path = platform::join_path(dir, error.path);
  return std::move(error).with_path(std::move(path));
}

}  // namespace

// Everything goes in through the home's own handle, so a home renamed
// away and replaced by a link is never written through.
TargetCommand build_target_command(const IsolatedHome& home) {
  const std::string& path = home.path();
  const std::string claude_path = platform::join_path(path, ".claude");
  const platform::Directory claude = harness::expect_ok(home.make_directory(".claude"));
  const std::string settings = settings_text(jov_build_path());
  harness::expect_ok(in_dir(claude.replace_file("settings.json", settings), claude_path));
  harness::expect_ok(
      in_dir(claude.replace_file("LIVE_AGENT_IDS.json", live_agent_registry_text), claude_path));
  (void)harness::expect_ok(home.make_directory("hux"));
  auto found = TargetCommand::for_target("jov");
  if (!found.ok()) harness::fail_unexpected(found.error().describe());
  // The tool is handed the path: it must still lead to this home.
  harness::expect_ok(home.check_in_place());
  TargetCommand command = std::move(found).value();
  command.env("HOME", path)
      .env("USERPROFILE", path)
      .env("HUX_HOME", path + platform::path_separator + "hux");
  return command;
}

}  // namespace checks
