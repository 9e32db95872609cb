#pragma once
// The throw-away home directory of one check, and the preparation of the
// tool's launch inside it.

#include <cstdint>
#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "checks/fast_rng.h"
#include "checks/target_launch.h"
#include "platform/error.h"
#include "platform/fs.h"

namespace checks {

// A fresh directory under the system temporary directory, removed with
// everything in it when released; kept instead, and reported, when it is
// released while its check fails and CHECK_KEEP_HOMES asks for that. It
// is kept open from its creation on: what the checker puts into it goes
// through that handle, never through its path, and only the directory
// that was made is removed, never one that took its place.
class IsolatedHome {
 public:
  IsolatedHome(IsolatedHome&& other) noexcept;
  IsolatedHome& operator=(IsolatedHome&& other) noexcept;
  IsolatedHome(const IsolatedHome&) = delete;
  IsolatedHome& operator=(const IsolatedHome&) = delete;
  ~IsolatedHome();

  static platform::Result<IsolatedHome> create();

  // Where the random source is asked for a new seed before the fourth
  // attempt; nothing when it does not answer.
  using SeedSource = std::function<std::optional<std::uint64_t>()>;

  // The attempts of create() in an absolute, existing `base`, drawing names
  // from `names`.
  static platform::Result<IsolatedHome> create_in(const std::string& base, FastRng names,
                                                  const SeedSource& reseed);

  // Absolute; valid until the home is released.
  const std::string& path() const noexcept { return path_; }

  // Puts the file `name` holding `bytes` into the home itself (replacing
  // one of that name), whatever its path names by now; an error carries
  // the file's path.
  platform::Status put_file(std::string_view name, std::string_view bytes) const;

  // The home's subdirectory `name`, made when missing; an error carries
  // its path.
  platform::Result<platform::Directory> make_directory(std::string_view name) const;

  // An error unless the home's path still names the directory that was
  // made (checked before the tool is given that path).
  platform::Status check_in_place() const;

 private:
  IsolatedHome(std::string path, platform::Directory directory)
      : path_(std::move(path)), directory_(std::move(directory)) {}
  // Whether the release comes from a failure raised after the creation.
  bool failing() const noexcept;

  std::string path_;
  platform::Directory directory_;
  int unwinding_at_creation_ = std::uncaught_exceptions();
};

// From now on, while checks run one after another, a released home is
// removed on a thread of its own while the run goes on (once two homes are
// held at once, each is removed by the thread that releases it); the
// process's exit still waits for every such removal. Without it (as for a
// direct user of IsolatedHome) a home is gone when its release returns.
// Falls back to removing in place when no thread can be had.
void remove_homes_in_background() noexcept;

// ".tmp" and six characters out of A-Z, a-z and 0-9, each picked uniformly.
std::string draw_scratch_name(FastRng& names);

// How many names create() tries before it gives up.
inline constexpr std::uint32_t max_scratch_attempts = 65536;

// The tool's executable from the checker's own build, as fixed when it was
// built; it only goes into the settings text.
std::string_view jov_build_path() noexcept;

// The settings text for the tool at `build_path`, with its backslashes
// written as forward slashes.
std::string settings_text(std::string_view build_path);

inline constexpr std::string_view live_agent_registry_text = R"({"ids":[],"last_used":""})";

// Fills the home with the state the tool expects and returns its launch
// command with HOME, USERPROFILE and HUX_HOME pointing into the home. A
// failing step raises an unexpected-error failure, as does a home whose
// path no longer names it.
TargetCommand build_target_command(const IsolatedHome& home);

}  // namespace checks
