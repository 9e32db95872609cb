// Windows only: the least work one run of the three intake checks can be,
// written straight against Win32 to measure the platform layer and the
// checker from outside (as the POSIX drain yardstick does on Linux). Per
// check: make the scratch home and its files, create three pipes, start
// jov with CreateProcessW and an explicit list of the handles it inherits,
// feed stdin, drain stdout and stderr, wait, test the exit status and the
// markers, remove the home. Nothing is locked around process creation:
// with a handle list, a child inherits only the handles named in it.
//
//   bench_win32_limit [--serial] [--check-threads] [--reader-threads] JOV
//   bench_win32_limit --startup | --exit
//
// The options mean what they mean for bench_limit: three checks at once on
// a thread each by default, --serial one after another (on the main thread,
// or with --check-threads each on a thread joined before the next starts),
// --reader-threads a writer and two reader threads per launch as the launch
// layer has. --startup prints a three-line listing and exits; --exit only
// starts and exits: the time Wine itself takes for a process.
#include <windows.h>

#include <algorithm>
#include <array>
#include <cwchar>
#include <string>
#include <string_view>
#include <vector>

namespace {

// Runs three fixed launches of jov and turns their outcome into an exit code: 0 when all pass, 1
// when a check fails, 2 for bad usage or a failed setup. The command line becomes an options
// record, and for each plan a check prepares a home under the temporary directory, builds a
// command line and an environment block, and hands both to the launch step. That step returns the
// exit status and both streams, which the check judges before it removes the home. Concurrent
// checks share only data they read; each writes its own result slot, so no lock is needed.
struct CheckPlan {
  std::vector<std::wstring> extra_args;
  std::string_view input;  // empty: none
  bool message_file = false;
  bool expect_success = true;
};

const std::array<CheckPlan, 3>& plans() {
  // Initialisation of a local static is thread-safe, so the check threads may all make the first
  // call at once.
  static const std::array<CheckPlan, 3> all = {{
      {{L"--message-file"}, {}, true, true},
      {{L"--", L"C:/Program Files/Git/gsd-plan-phase 19"}, {}, false, false},
      {{}, "stdin reminder body", false, true},
  }};
  return all;
}

struct Options {
  bool serial = false;
  bool check_threads = false;
  bool reader_threads = false;
  std::wstring jov;
};

std::string narrow(std::wstring_view wide) {
  // The conversion call treats a length of zero as an error, so empty text is answered here.
  if (wide.empty()) return {};
  // The first call only measures. The length is passed explicitly, so no terminator is counted or
  // written.
  const int size = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()),
                                       nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), out.data(), size,
                      nullptr, nullptr);
  return out;
}

bool write_file(const std::wstring& path, std::string_view bytes) {
  // CREATE_NEW refuses a file that already exists, so a leftover makes the check fail instead of
  // being reused.
  HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                         nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  const bool ok = WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
                  written == bytes.size();
  // CloseHandle stands first so that a failed write cannot short-circuit past it and leak the
  // handle.
  return CloseHandle(h) && ok;
}

void remove_tree(const std::wstring& dir) {
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW((dir + L"\\*").c_str(), &found);
  if (search != INVALID_HANDLE_VALUE) {
    do {
      const std::wstring name = found.cFileName;
      // Following these two would recurse into the same directory or climb to its parent. In a
      // do-while loop, continue still evaluates the condition, so the search moves on.
      if (name == L"." || name == L"..") continue;
      const std::wstring path = dir + L"\\" + name;
      // A junction or directory link is not entered, so the removal cannot reach files outside the
      // tree through it.
      if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
          (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
        remove_tree(path);
      } else {
        DeleteFileW(path.c_str());
      }
    } while (FindNextFileW(search, &found));
    // The search handle is closed before the directory is removed, since an open handle would keep
    // it in place.
    FindClose(search);
  }
  RemoveDirectoryW(dir.c_str());
}

// The argument quoted so that the C runtime of the child parses it back.
void append_quoted(std::wstring& line, const std::wstring& arg) {
  if (!line.empty()) line += L' ';
  // An empty argument must be quoted or it would vanish from the line. Without blanks or quotes,
  // backslashes are literal and need no treatment.
  if (!arg.empty() && arg.find_first_of(L" \t\"") == std::wstring::npos) {
    line += arg;
    return;
  }
  line += L'"';
  // Backslashes are held back until the next character shows whether they must be doubled.
  std::size_t backslashes = 0;
  for (wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    // Before a quote, n backslashes become 2n+1: one backslash and a quote turn into three
    // backslashes and a quote. Before any other character they stay as they were.
    line.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    line += c;
  }
  // A trailing run stands before the closing quote, so it is doubled to keep that quote from being
  // read as escaped.
  line.append(backslashes * 2, L'\\');
  line += L'"';
}

std::wstring_view name_of(std::wstring_view entry) {
  // The search starts at index 1 because Windows keeps per-drive entries such as =C:=C:\dir, whose
  // name is =C: with its leading sign. An entry without a further sign is all name.
  return entry.substr(0, entry.find(L'=', 1));
}

bool same_name(std::wstring_view a, std::wstring_view b) {
  // Compares without regard to case, as Windows does for variable names, so an inherited Home is
  // replaced by HOME. Lengths are passed because a view need not end in NUL.
  return CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(),
                              static_cast<int>(b.size()), TRUE) == CSTR_EQUAL;
}

// The inherited environment with the home variables replaced, sorted by
// name as the system expects.
std::wstring environment_with(const std::vector<std::wstring>& overrides) {
  std::vector<std::wstring> entries;
  if (wchar_t* block = GetEnvironmentStringsW()) {
    // The block is a run of NUL-terminated strings closed by an empty one, so each step skips the
    // text and its terminator.
    for (const wchar_t* p = block; *p != L'\0'; p += std::wcslen(p) + 1) {
      const std::wstring_view entry = p;
      const bool replaced = std::any_of(overrides.begin(), overrides.end(), [&](auto& o) {
        return same_name(name_of(o), name_of(entry));
      });
      // Copied into a string of its own, because the block is freed before the entries are used.
      if (!replaced) entries.emplace_back(entry);
    }
    FreeEnvironmentStringsW(block);
  }
  entries.insert(entries.end(), overrides.begin(), overrides.end());
  std::sort(entries.begin(), entries.end(), [](const std::wstring& a, const std::wstring& b) {
    const std::wstring_view x = name_of(a);
    const std::wstring_view y = name_of(b);
    return CompareStringOrdinal(x.data(), static_cast<int>(x.size()), y.data(),
                                static_cast<int>(y.size()), TRUE) == CSTR_LESS_THAN;
  });
  std::wstring out;
  for (const std::wstring& e : entries) {
    out += e;
    out += L'\0';
  }
  // The second NUL ends the block: A=1 and B=2 become A=1, NUL, B=2, NUL, NUL.
  out += L'\0';
  return out;
}

bool read_to_end(HANDLE h, std::string& out) {
  std::array<char, 4096> chunk;
  for (;;) {
    DWORD got = 0;
    if (!ReadFile(h, chunk.data(), static_cast<DWORD>(chunk.size()), &got, nullptr)) {
      // A broken pipe is the normal end: every write end is closed and the data is used up. It can
      // only come once the parent has closed its own copy of the write end.
      return GetLastError() == ERROR_BROKEN_PIPE;
    }
    if (got == 0) return true;
    out.append(chunk.data(), got);
  }
}

bool write_and_close(HANDLE& h, std::string_view bytes) {
  DWORD written = 0;
  const bool ok = bytes.empty() || (WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()),
                                              &written, nullptr) &&
                                    written == bytes.size());
  // Closed even when there is nothing to write, since this is what gives the child end of file on
  // stdin. Clearing the caller's handle keeps the Pipe destructor from closing it again.
  CloseHandle(h);
  h = nullptr;
  return ok;
}

// A thread running `work`, joined and closed by join().
template <typename Work>
class Worker {
 public:
  explicit Worker(Work work) : work_(std::move(work)) {
    // The thread receives this object's address, so the object must not move, hence the deleted
    // copies. The flag makes 512 KiB the reserved stack size, not the committed one.
    handle_ = CreateThread(nullptr, 512 * 1024, &Worker::start, this,
                           STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
  }
  Worker(const Worker&) = delete;
  Worker& operator=(const Worker&) = delete;
  // Joining here means that locals captured by reference outlive the thread if they are declared
  // before the worker.
  ~Worker() { join(); }
  bool started() const { return handle_ != nullptr; }
  void join() {
    // Covers both a thread that never started and a second call, such as the destructor's after an
    // explicit join.
    if (handle_ == nullptr) return;
    WaitForSingleObject(handle_, INFINITE);
    CloseHandle(handle_);
    handle_ = nullptr;
  }

 private:
  static DWORD WINAPI start(void* self) {
    static_cast<Worker*>(self)->work_();
    return 0;
  }
  Work work_;
  HANDLE handle_ = nullptr;
};

struct Pipe {
  HANDLE read = nullptr;
  HANDLE write = nullptr;
  // Closes whatever is not null, so code that closes an end itself must also clear it.
  ~Pipe() {
    if (read != nullptr) CloseHandle(read);
    if (write != nullptr) CloseHandle(write);
  }
};

// Starts jov on three fresh pipes, feeds and drains them, waits: true when
// the run went through, with its status and streams.
bool launch(const Options& options, const std::wstring& command_line,
            const std::wstring& environment, std::string_view input, DWORD& code, std::string& out,
            std::string& err) {
  Pipe in, output, error;
  SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  for (Pipe* p : {&in, &output, &error}) {
    if (!CreatePipe(&p->read, &p->write, &inheritable, 0)) return false;
  }
  // The parent's ends stay here; the handle list names the child's.
  for (HANDLE own : {in.write, output.read, error.read}) {
    if (!SetHandleInformation(own, HANDLE_FLAG_INHERIT, 0)) return false;
  }
  // The attribute list keeps a pointer to this array and not a copy, so the array must live until
  // the list is deleted.
  std::array<HANDLE, 3> child_ends = {in.read, output.write, error.write};
  SIZE_T size = 0;
  // This call is expected to fail; it only reports how many bytes the list needs.
  InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
  std::vector<unsigned char> storage(size);
  auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage.data());
  if (!InitializeProcThreadAttributeList(list, 1, 0, &size)) return false;
  // The result is kept instead of returning at once, so that the list is deleted on either
  // outcome.
  const bool listed =
      UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, child_ends.data(),
                                sizeof(HANDLE) * child_ends.size(), nullptr, nullptr);
  STARTUPINFOEXW startup{};
  // The size is that of the extended structure, as EXTENDED_STARTUPINFO_PRESENT requires; the
  // plain size would not cover the attribute list.
  startup.StartupInfo.cb = sizeof startup;
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  startup.StartupInfo.hStdInput = in.read;
  startup.StartupInfo.hStdOutput = output.write;
  startup.StartupInfo.hStdError = error.write;
  startup.lpAttributeList = list;
  // CreateProcessW may write into the command line it is given, so it gets a modifiable copy.
  std::wstring line = command_line;
  std::wstring env = environment;
  PROCESS_INFORMATION info{};
  const bool started =
      listed && CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE,
                               EXTENDED_STARTUPINFO_PRESENT | CREATE_UNICODE_ENVIRONMENT,
                               env.data(), nullptr, &startup.StartupInfo, &info);
  DeleteProcThreadAttributeList(list);
  // Runs whether or not the start succeeded. While the parent still held a write end, reading that
  // pipe would never reach its end.
  for (HANDLE* child_end : {&in.read, &output.write, &error.write}) {
    CloseHandle(*child_end);
    *child_end = nullptr;
  }
  if (!started) return false;
  CloseHandle(info.hThread);

  bool drained = false;
  if (!options.reader_threads) {
    // Works one stream after another, which relies on small input and output: a child blocked on a
    // full stderr pipe would never finish the stdout being read here.
    const bool fed = write_and_close(in.write, input);
    const bool out_ok = read_to_end(output.read, out);
    const bool err_ok = read_to_end(error.read, err);
    drained = fed && out_ok && err_ok;
  } else {
    // Each flag is written by one thread and read only after the joins, so plain bools are enough.
    bool fed = true, out_ok = false, err_ok = false;
    Worker writer([&] { fed = write_and_close(in.write, input); });
    Worker out_reader([&] { out_ok = read_to_end(output.read, out); });
    Worker err_reader([&] { err_ok = read_to_end(error.read, err); });
    const bool all_started = writer.started() && out_reader.started() && err_reader.started();
    writer.join();
    out_reader.join();
    err_reader.join();
    drained = all_started && fed && out_ok && err_ok;
  }
  // Waits after draining, because a child blocked on a full pipe could not exit. The exit code is
  // final only once the process handle is signalled.
  const bool waited = WaitForSingleObject(info.hProcess, INFINITE) == WAIT_OBJECT_0 &&
                      GetExitCodeProcess(info.hProcess, &code);
  CloseHandle(info.hProcess);
  return drained && waited;
}

bool run_check(const CheckPlan& plan, const Options& options, const std::wstring& base,
               std::size_t index) {
  // The process id separates concurrent runs and the index separates the checks in one run:
  // process 4242 gives .w32limit4242_1 for the second plan.
  const std::wstring home =
      base + L".w32limit" + std::to_wstring(GetCurrentProcessId()) + L"_" + std::to_wstring(index);
  // Leaves before the cleanup below, so a directory that was already there is not removed.
  if (!CreateDirectoryW(home.c_str(), nullptr)) return false;
  bool passed = false;
  // The lambda lets every failed step return early with passed still false and still reach the
  // removal of the home.
  [&] {
    std::wstring command_line;
    append_quoted(command_line, options.jov);
    for (const wchar_t* a : {L"new-alarm", L"test-id", L"+1h"}) append_quoted(command_line, a);
    for (const std::wstring& a : plan.extra_args) append_quoted(command_line, a);
    if (plan.message_file) {
      const std::wstring message = home + L"\\msg.txt";
      if (!write_file(message, "reminder from file\n")) return;
      // Goes last, because the plan's extra arguments end in --message-file and this path is its
      // value.
      append_quoted(command_line, message);
    }
    const std::wstring claude = home + L"\\.claude";
    if (!CreateDirectoryW(claude.c_str(), nullptr)) return;
    std::string jov = narrow(options.jov);
    // A backslash would start an escape in the JSON below. Replacing bytes after the conversion is
    // sound, as UTF-8 never uses that byte inside a longer character.
    std::replace(jov.begin(), jov.end(), '\\', '/');
    const std::string settings =
        R"({"env":{"JOV":")" + jov + R"(","LIVE":")" + jov + R"( live"},"hooks":{}})";
    if (!write_file(claude + L"\\settings.json", settings)) return;
    if (!write_file(claude + L"\\LIVE_AGENT_IDS.json", R"({"ids":[],"last_used":""})")) return;
    const std::wstring hux = home + L"\\hux";
    if (!CreateDirectoryW(hux.c_str(), nullptr)) return;
    const std::wstring environment =
        environment_with({L"HOME=" + home, L"USERPROFILE=" + home, L"HUX_HOME=" + hux});

    DWORD code = 0;
    std::string out;
    std::string err;
    if (!launch(options, command_line, environment, plan.input, code, out, err)) return;
    // The status and the marker must agree: exit code 0 without the marker on stderr still fails.
    if (plan.expect_success) {
      passed = code == 0 && err.find("NEW-ALARM-SCHEDULED") != std::string::npos;
    } else {
      passed = code != 0 && (err.find("MSYS-mangled") != std::string::npos ||
                             err.find("NEW-ALARM-INVALID") != std::string::npos);
    }
  }();
  remove_tree(home);
  return passed;
}

int run(const Options& options) {
  std::array<wchar_t, MAX_PATH + 1> temp{};
  const DWORD length = GetTempPathW(static_cast<DWORD>(temp.size()), temp.data());
  // Zero means failure, and a length above MAX_PATH means that the path and its terminator did not
  // fit the buffer.
  if (length == 0 || length > MAX_PATH) return 2;
  const std::wstring base(temp.data(), length);  // ends in a backslash
  // The elements are separate bool objects, unlike the packed bits of vector<bool>, so threads can
  // write different ones at once.
  std::array<bool, 3> passed{};
  auto check = [&](std::size_t i) { passed[i] = run_check(plans()[i], options, base, i); };
  if (options.serial && !options.check_threads) {
    for (std::size_t i = 0; i < plans().size(); ++i) check(i);
  } else if (options.serial) {
    for (std::size_t i = 0; i < plans().size(); ++i) {
      // The destructor joins at the end of each pass, so the next check starts only after this one
      // has finished.
      Worker one([&, i] { check(i); });
      if (!one.started()) return 2;
    }
  } else {
    Worker first([&] { check(0); });
    Worker second([&] { check(1); });
    Worker third([&] { check(2); });
    // Leaving the block, even by this return, first joins the workers that did start, so the
    // results are complete before they are read.
    if (!first.started() || !second.started() || !third.started()) return 2;
  }
  return std::all_of(passed.begin(), passed.end(), [](bool p) { return p; }) ? 0 : 1;
}

int write_stdout(std::string_view text) {
  DWORD written = 0;
  const bool ok = WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), text.data(),
                            static_cast<DWORD>(text.size()), &written, nullptr) &&
                  written == text.size();
  return ok ? 0 : 1;
}

int usage() {
  DWORD written = 0;
  const std::string_view text =
      "usage: bench_win32_limit [--serial] [--check-threads] [--reader-threads] JOV\n"
      "       bench_win32_limit --startup | --exit\n";
  WriteFile(GetStdHandle(STD_ERROR_HANDLE), text.data(), static_cast<DWORD>(text.size()), &written,
            nullptr);
  return 2;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::wstring_view a = argv[i];
    // Takes effect as soon as it is reached, so neither it nor --startup needs a program path.
    if (a == L"--exit") return 0;
    if (a == L"--startup") {
      return write_stdout(
          "message_file_body_accepted: test\npositional_mangled_body_rejected: test\n"
          "stdin_body_accepted: test\n\n3 tests, 0 benchmarks\n");
    }
    if (a == L"--serial") {
      options.serial = true;
    } else if (a == L"--check-threads") {
      options.check_threads = true;
    } else if (a == L"--reader-threads") {
      options.reader_threads = true;
    } else if (options.jov.empty() && !a.starts_with(L"--")) {
      // Only the first plain argument is taken; a second one, or an unknown option, falls through
      // to the usage text.
      options.jov = a;
    } else {
      return usage();
    }
  }
  if (options.jov.empty()) return usage();
  return run(options);
}
