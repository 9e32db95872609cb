// Windows only: child processes with piped standard streams.
#include <windows.h>

#include <algorithm>
#include <array>
#include <chrono>

#include "platform/interrupt.h"
#include "platform/process.h"
#include "platform/process_info.h"
#include "platform/win32/os_calls.h"
#include "platform/win32/wide.h"
#include "platform/write_loop.h"
#include "util/windows_quoting.h"

namespace platform {
namespace {

// A buffer fills up before it grows: a read needs room for a page only.
constexpr std::size_t min_read_room = std::size_t{4} << 10;
constexpr std::size_t max_read = std::size_t{1} << 20;

HANDLE as_handle(std::intptr_t value) noexcept {
  return reinterpret_cast<HANDLE>(value);
}
std::intptr_t as_value(HANDLE handle) noexcept {
  return reinterpret_cast<std::intptr_t>(handle);
}

// Owns a handle for the length of the launch.
class ScopedHandle {
 public:
  ScopedHandle() = default;
  ScopedHandle(const ScopedHandle&) = delete;
  ScopedHandle& operator=(const ScopedHandle&) = delete;
  ~ScopedHandle() { reset(); }
  HANDLE* out() noexcept { return &handle_; }
  HANDLE get() const noexcept { return handle_; }
  HANDLE release() noexcept { return std::exchange(handle_, nullptr); }
  void reset() noexcept {
    if (handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
    handle_ = nullptr;
  }

 private:
  HANDLE handle_ = nullptr;
};

// CreateProcessW makes the child with its first thread suspended and lets
// it run only at the end of the call. A process that ends while one of its
// threads is inside the call can leave that child created but never
// started: it then waits for ever, holding what it inherited. So every
// start passes this gate, and the immediate exit closes it for good: it
// waits for the starts under way to finish and lets no new one begin. A
// start refused at the closed gate returns at once with an error (it does
// not wait for the end): its caller may hold what the exit waits for, such
// as a home to let go of.
struct StartGate {
  SRWLOCK lock = SRWLOCK_INIT;
  CONDITION_VARIABLE idle = CONDITION_VARIABLE_INIT;
  unsigned passes = 0;  // starts under way
  bool closed = false;
};
StartGate start_gate;

void close_start_gate() {
  AcquireSRWLockExclusive(&start_gate.lock);
  start_gate.closed = true;
  while (start_gate.passes > 0) {
    SleepConditionVariableSRW(&start_gate.idle, &start_gate.lock, INFINITE, 0);
  }
  ReleaseSRWLockExclusive(&start_gate.lock);
}

// Held for the length of one start; false when the gate had closed.
class StartPass {
 public:
  StartPass() {
    AcquireSRWLockExclusive(&start_gate.lock);
    held_ = !start_gate.closed;
    if (held_) ++start_gate.passes;
    ReleaseSRWLockExclusive(&start_gate.lock);
  }
  StartPass(const StartPass&) = delete;
  StartPass& operator=(const StartPass&) = delete;
  ~StartPass() { release(); }
  explicit operator bool() const noexcept { return held_; }
  void release() noexcept {
    if (!held_) return;
    held_ = false;
    AcquireSRWLockExclusive(&start_gate.lock);
    if (--start_gate.passes == 0) WakeAllConditionVariable(&start_gate.idle);
    ReleaseSRWLockExclusive(&start_gate.lock);
  }

 private:
  bool held_ = false;
};

void install_start_gate() {
  // Without room for the hook the exit cannot wait; starts go on regardless.
  static const bool installed = at_exit_now(close_start_gate);
  (void)installed;
}

std::wstring_view entry_name(std::wstring_view entry) noexcept {
  // The name of "=C:=C:\dir" is "=C:": search from the second character.
  const std::size_t eq = entry.find(L'=', 1);
  return eq == std::wstring_view::npos ? entry : entry.substr(0, eq);
}

int compare_names(std::wstring_view a, std::wstring_view b) noexcept {
  if (a.empty() || b.empty()) return a.empty() ? (b.empty() ? 0 : -1) : 1;
  return CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(),
                              static_cast<int>(b.size()), TRUE) -
         CSTR_EQUAL;
}

Result<std::wstring> environment_block(
    const std::vector<std::pair<std::string, std::string>>& overrides) {
  std::vector<std::wstring> entries;
  if (wchar_t* block = GetEnvironmentStringsW()) {
    for (const wchar_t* p = block; *p != L'\0';) {
      entries.emplace_back(p);
      p += entries.back().size() + 1;
    }
    FreeEnvironmentStringsW(block);
  }
  for (const auto& [name, value] : overrides) {
    std::wstring entry = win32::to_wide(name);
    const std::wstring wide_name = entry;
    entry += L'=';
    entry += win32::to_wide(value);
    const auto same = std::find_if(entries.begin(), entries.end(), [&](const std::wstring& e) {
      return compare_names(entry_name(e), wide_name) == 0;
    });
    if (same != entries.end()) {
      *same = std::move(entry);
    } else {
      entries.push_back(std::move(entry));
    }
  }
  // The system expects the block sorted by name, ignoring case.
  std::stable_sort(entries.begin(), entries.end(),
                   [](const std::wstring& a, const std::wstring& b) {
                     return compare_names(entry_name(a), entry_name(b)) < 0;
                   });
  std::wstring out;
  for (const std::wstring& e : entries) {
    out += e;
    out += L'\0';
  }
  if (entries.empty()) out += L'\0';
  out += L'\0';
  return out;
}

// Replaces `end` with an inheritable duplicate of itself. The original is
// closed by the duplication whether or not it succeeds.
Status make_inheritable(ScopedHandle& end) {
  const HANDLE self = GetCurrentProcess();
  HANDLE inheritable = nullptr;
  if (!DuplicateHandle(self, end.release(), self, &inheritable, 0, TRUE,
                       DUPLICATE_SAME_ACCESS | DUPLICATE_CLOSE_SOURCE)) {
    return last_os_error();
  }
  *end.out() = inheritable;
  return Status::success();
}

Status make_pipe(ScopedHandle& read_end, ScopedHandle& write_end) {
  SECURITY_ATTRIBUTES attributes{};
  attributes.nLength = sizeof attributes;
  attributes.bInheritHandle = FALSE;
  if (!win32::sys::make_pipe(read_end.out(), write_end.out(), &attributes, 0)) {
    return last_os_error();
  }
  return Status::success();
}

}  // namespace

Status PipeEnd::write_all(std::string_view bytes) {
  if (!is_open()) return os_error(ERROR_INVALID_HANDLE);
  return detail::write_in_pieces(bytes, [this](std::string_view rest) -> Result<std::size_t> {
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(rest.size(), 1u << 20));
    DWORD written = 0;
    if (!win32::sys::write(as_handle(handle_), rest.data(), chunk, &written)) {
      return last_os_error();
    }
    return static_cast<std::size_t>(written);
  });
}

Status PipeEnd::read_to_end(ByteBuffer& out) {
  if (!is_open()) return os_error(ERROR_INVALID_HANDLE);
  for (;;) {
    if (Status room = out.make_room(min_read_room); !room) return room;
    // A read larger than any pipe's buffer gains nothing, and the system
    // may set aside a buffer of the size asked for.
    const auto want = static_cast<DWORD>(std::min(out.room(), max_read));
    DWORD got = 0;
    if (!win32::sys::read(as_handle(handle_), out.end(), want, &got)) {
      const DWORD code = GetLastError();
      // Every writer has closed its end: the end of the stream.
      if (code == ERROR_BROKEN_PIPE) return Status::success();
      return os_error(code);
    }
    if (got == 0) return Status::success();
    out.extend(got);
  }
}

void PipeEnd::close() noexcept {
  if (handle_ != invalid) {
    CloseHandle(as_handle(handle_));
    handle_ = invalid;
  }
}

// Closing the process handle leaves the child running.
void ChildProcess::release_handle() noexcept {
  if (handle_ != -1) CloseHandle(as_handle(handle_));
  handle_ = -1;
}

Result<std::uint32_t> ChildProcess::wait() {
  if (handle_ == -1) return os_error(ERROR_INVALID_HANDLE);
  if (WaitForSingleObject(as_handle(handle_), INFINITE) == WAIT_FAILED) return last_os_error();
  DWORD code = 0;
  if (!GetExitCodeProcess(as_handle(handle_), &code)) return last_os_error();
  // A child ended by the console's interrupt: the checker may be about to
  // take the same interrupt, and then this status is no answer to judge.
  if (code == console_interrupt_exit_code) detail::let_interrupt_arrive(std::chrono::seconds(1));
  return static_cast<std::uint32_t>(code);
}

Result<ChildProcess> spawn_piped(const ProcessSpec& spec) {
  if (Status passable = detail::check_passable(spec); !passable) {
    return std::move(passable).error();
  }
  // The runtime reads the program name up to the next double quote, so a
  // name holding one cannot be passed.
  if (spec.program.empty() || spec.program.find('"') != std::string::npos) {
    return make_error(ErrorKind::invalid_input, "program name cannot be passed", spec.program);
  }
  // A path names exactly the file to start: as the application name it is
  // neither searched for nor given a suffix. Only a bare name is searched.
  const bool bare = spec.program.find_first_of("\\/:") == std::string::npos;
  const std::wstring application = bare ? std::wstring() : win32::to_wide(spec.program);
  std::wstring command_line =
      win32::to_wide(util::quote_windows_command_line(spec.program, spec.arguments));
  auto environment = environment_block(spec.environment);
  if (!environment) return std::move(environment).error();

  ScopedHandle stdin_read, stdin_write, stdout_read, stdout_write, stderr_read, stderr_write;
  for (auto [read_end, write_end] :
       {std::pair{&stdin_read, &stdin_write}, std::pair{&stdout_read, &stdout_write},
        std::pair{&stderr_read, &stderr_write}}) {
    if (Status made = make_pipe(*read_end, *write_end); !made) return std::move(made).error();
  }

  // The child's ends, made inheritable in place of the ones created: one
  // request each, where reading and setting the flag takes two under Wine.
  // They pass only through this launch's handle list (below) and are closed
  // right after the start, as before.
  for (ScopedHandle* end : {&stdin_read, &stdout_write, &stderr_write}) {
    if (Status made = make_inheritable(*end); !made) return std::move(made).error();
  }
  std::array<HANDLE, 3> child_ends = {stdin_read.get(), stdout_write.get(), stderr_write.get()};

  SIZE_T list_size = 0;
  InitializeProcThreadAttributeList(nullptr, 1, 0, &list_size);
  std::vector<unsigned char> list_storage(list_size);
  auto* attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(list_storage.data());
  if (!InitializeProcThreadAttributeList(attributes, 1, 0, &list_size)) return last_os_error();
  struct ListGuard {
    LPPROC_THREAD_ATTRIBUTE_LIST list;
    ~ListGuard() { DeleteProcThreadAttributeList(list); }
  } list_guard{attributes};
  if (!UpdateProcThreadAttribute(attributes, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST,
                                 child_ends.data(), sizeof(HANDLE) * child_ends.size(), nullptr,
                                 nullptr)) {
    return last_os_error();
  }

  STARTUPINFOEXW startup{};
  startup.StartupInfo.cb = sizeof startup;
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  startup.StartupInfo.hStdInput = stdin_read.get();
  startup.StartupInfo.hStdOutput = stdout_write.get();
  startup.StartupInfo.hStdError = stderr_write.get();
  startup.lpAttributeList = attributes;

  // The child ends are inheritable from just above until the call returns,
  // and only the ones in this launch's own handle list are passed on: a
  // launch on another thread, with a list of its own, cannot pick them up
  // even in that window. Launches therefore exclude none of each other and
  // start their children in parallel (a start can block for a while until
  // the child runs); they only keep the exit waiting.
  install_start_gate();
  StartPass gate;
  if (!gate) {
    return make_error(ErrorKind::interrupted, "the process is ending: no program is started now",
                      spec.program);
  }
  PROCESS_INFORMATION info{};
  const BOOL started =
      CreateProcessW(bare ? nullptr : application.c_str(), command_line.data(), nullptr, nullptr,
                     TRUE, EXTENDED_STARTUPINFO_PRESENT | CREATE_UNICODE_ENVIRONMENT,
                     environment->data(), nullptr, &startup.StartupInfo, &info);
  const DWORD code = GetLastError();
  // Only the child keeps its ends, so each stream ends when the child does.
  stdin_read.reset();
  stdout_write.reset();
  stderr_write.reset();
  gate.release();
  if (!started) return os_error(code, spec.program);
  CloseHandle(info.hThread);

  ChildProcess child;
  child.handle_ = as_value(info.hProcess);
  child.stdin_pipe = PipeEnd(as_value(stdin_write.release()));
  child.stdout_pipe = PipeEnd(as_value(stdout_read.release()));
  child.stderr_pipe = PipeEnd(as_value(stderr_read.release()));
  return child;
}

Result<std::string> absolute_program_path(const std::string& path) {
  const std::wstring wide = win32::to_wide(path);
  std::wstring buffer(MAX_PATH + 1, L'\0');
  for (;;) {
    const DWORD got =
        GetFullPathNameW(wide.c_str(), static_cast<DWORD>(buffer.size()), buffer.data(), nullptr);
    if (got == 0) return last_os_error(path);
    if (got < buffer.size()) {
      buffer.resize(got);
      return win32::from_wide(buffer);
    }
    buffer.resize(got);
  }
}

bool is_exec_format_error(const Error& error) noexcept {
  return error.code == ERROR_BAD_EXE_FORMAT;
}

Result<bool> starts_by_itself(const std::string& path) {
  ScopedHandle file;
  *file.out() = CreateFileW(win32::to_wide(path).c_str(), GENERIC_READ,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file.get() == INVALID_HANDLE_VALUE) return last_os_error(path);
  std::array<char, 2> head{};
  DWORD got = 0;
  // A file may hand out fewer bytes than asked for at a time.
  while (got < head.size()) {
    DWORD more = 0;
    if (!ReadFile(file.get(), head.data() + got, static_cast<DWORD>(head.size() - got), &more,
                  nullptr)) {
      return last_os_error(path);
    }
    if (more == 0) break;
    got += more;
  }
  return got == head.size() && head[0] == 'M' && head[1] == 'Z';
}

}  // namespace platform
