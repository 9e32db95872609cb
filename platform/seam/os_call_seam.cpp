// The planned failures of the OS-call seam (see os_call_seam.h); compiled
// into the test variant of the platform library only.
#include "platform/seam/os_call_seam.h"

#include <array>
#include <mutex>

namespace platform::os_seam {
namespace {

struct Plan {
  int code = 0;
  int after = 0;
  int times = 0;
};

// A launch reads and writes on threads of its own: the plans are shared.
std::mutex plans_mutex;
std::array<Plan, os_call_count> plans{};

Plan& plan_of(OsCall call) noexcept {
  return plans[static_cast<std::size_t>(call)];
}

}  // namespace

void fail(OsCall call, int code, int times, int after) noexcept {
  const std::lock_guard lock(plans_mutex);
  plan_of(call) = Plan{code, after < 0 ? 0 : after, times < 0 ? 0 : times};
}

void reset() noexcept {
  const std::lock_guard lock(plans_mutex);
  plans.fill(Plan{});
}

int failures_left(OsCall call) noexcept {
  const std::lock_guard lock(plans_mutex);
  return plan_of(call).times;
}

int take_failure(OsCall call) noexcept {
  const std::lock_guard lock(plans_mutex);
  Plan& plan = plan_of(call);
  if (plan.times == 0) return 0;
  if (plan.after > 0) {
    --plan.after;
    return 0;
  }
  --plan.times;
  return plan.code;
}

}  // namespace platform::os_seam
