#pragma once
// A seam in front of a few OS calls, for the unit tests of the error paths
// the system takes only under conditions that are hard to set up in a test
// (descriptors running out between two pipes, a reader leaving at one
// given write, a storm of interrupting signals): a test makes the next
// calls of one of them fail with the error it chooses.
//
// Only the library variant intake_platform_os_seam compiles it in
// (INTAKE_OS_CALL_SEAM defined); the product's intake_platform makes the
// real calls directly, and the functions below do not exist in it.

namespace platform::os_seam {

// The calls behind the seam, by what they do, with each platform's call.
enum class OsCall {
  make_pipe,  // pipe2 (pipe on macOS); CreatePipe
  read,       // read of a pipe end; ReadFile of a pipe end
  write,      // write to a pipe end or a standard stream; WriteFile
};
inline constexpr int os_call_count = 3;

// From now on `call` goes through to the system `after` more times, then
// fails `times` times with `code` (an errno value on POSIX, a system error
// code on Windows) without reaching the system, then goes through again.
// Replaces what was planned for that call before.
void fail(OsCall call, int code, int times = 1, int after = 0) noexcept;

// Every call goes through to the system again.
void reset() noexcept;

// How many of the failures planned for `call` have not happened yet.
int failures_left(OsCall call) noexcept;

// For the platform's wrappers: 0 when the call is to be made, else the
// error it fails with (that failure is then used up).
int take_failure(OsCall call) noexcept;

namespace detail {
// What the wrappers ask: in the product's build a constant 0, so that each
// wrapper is exactly the call it wraps.
inline int injected_failure([[maybe_unused]] OsCall call) noexcept {
#if defined(INTAKE_OS_CALL_SEAM)
  return take_failure(call);
#else
  return 0;
#endif
}
}  // namespace detail

}  // namespace platform::os_seam
