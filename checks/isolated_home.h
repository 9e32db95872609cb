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

namespace checks {

// A fresh directory under the system temporary directory, removed with
// everything in it when released; kept instead, and reported, when it is
// released while its check fails and CHECK_KEEP_HOMES asks for that.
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

 private:
  explicit IsolatedHome(std::string path) : path_(std::move(path)) {}
  // Whether the release comes from a failure raised after the creation.
  bool failing() const noexcept;

  std::string path_;
  int unwinding_at_creation_ = std::uncaught_exceptions();
};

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
// failing step raises an unexpected-error failure.
TargetCommand build_target_command(const std::string& home);

}  // namespace checks
