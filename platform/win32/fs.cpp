// Windows only: files, directories and the temporary directory.
#include <windows.h>

#include <algorithm>
#include <array>
#include <vector>

#include "platform/env.h"
#include "platform/fs.h"
#include "platform/win32/wide.h"

namespace platform {
namespace {

HANDLE as_handle(std::intptr_t value) noexcept {
  return reinterpret_cast<HANDLE>(value);
}

template <class Fn>
Fn lookup(const wchar_t* module, const char* name) noexcept {
  const HMODULE handle = GetModuleHandleW(module);
  if (handle == nullptr) return nullptr;
  return reinterpret_cast<Fn>(reinterpret_cast<void (*)()>(GetProcAddress(handle, name)));
}

// A path for the wide APIs. Long absolute paths get the verbatim prefix, so
// that deep trees stay reachable past the classic 260-character limit.
std::wstring native(std::string_view path) {
  std::wstring wide = win32::to_wide(path);
  if (wide.size() < 240 || wide.rfind(L"\\\\?\\", 0) == 0) return wide;
  const DWORD needed = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
  if (needed == 0) return wide;
  std::wstring full(needed, L'\0');
  const DWORD got = GetFullPathNameW(wide.c_str(), needed, full.data(), nullptr);
  if (got == 0 || got >= needed) return wide;
  full.resize(got);
  if (full.rfind(L"\\\\", 0) == 0) return L"\\\\?\\UNC\\" + full.substr(2);
  return L"\\\\?\\" + full;
}

// Calls `fill(buffer, size)`, a system call of the "returns the length, or
// the needed size when the buffer is too small" kind, until it fits.
template <class Fill>
Result<std::string> fetch_string(Fill fill) {
  std::wstring buffer(MAX_PATH + 1, L'\0');
  for (;;) {
    const DWORD got = fill(buffer.data(), static_cast<DWORD>(buffer.size()));
    if (got == 0) return last_os_error();
    if (got < buffer.size()) {
      buffer.resize(got);
      return win32::from_wide(buffer);
    }
    buffer.resize(got);
  }
}

// Opens `path` after following links, for attribute queries only.
struct Kind {
  bool exists = false;
  bool directory = false;
  bool regular = false;
};

Kind kind_after_links(const std::string& path) {
  Kind kind;
  const HANDLE h =
      CreateFileW(native(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return kind;
  BY_HANDLE_FILE_INFORMATION info{};
  if (GetFileInformationByHandle(h, &info)) {
    kind.exists = true;
    kind.directory = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    kind.regular = !kind.directory && GetFileType(h) == FILE_TYPE_DISK;
  }
  CloseHandle(h);
  return kind;
}

Status write_handle(HANDLE h, std::string_view bytes) {
  while (!bytes.empty()) {
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 20));
    DWORD written = 0;
    if (!WriteFile(h, bytes.data(), chunk, &written, nullptr)) return last_os_error();
    bytes.remove_prefix(written);
  }
  return Status::success();
}

// Links and junctions are name surrogates; other reparse points (cloud
// placeholders, deduplicated files) are ordinary entries. A reparse point
// without a tag (Wine shows a host symbolic link so) counts as a link.
bool is_link(DWORD attributes, DWORD reparse_tag) noexcept {
  return (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 &&
         (reparse_tag == 0 || IsReparseTagNameSurrogate(reparse_tag));
}

void make_writable(const std::wstring& path, DWORD attributes) noexcept {
  if ((attributes & FILE_ATTRIBUTE_READONLY) == 0) return;
  DWORD cleared = attributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY);
  if (cleared == 0) cleared = FILE_ATTRIBUTE_NORMAL;
  SetFileAttributesW(path.c_str(), cleared);
}

// Removes one entry that is not to be descended into: a file, or a link
// of either kind (a directory link goes with RemoveDirectoryW, which
// removes the link and never touches what it points at).
void remove_entry(const std::wstring& path, DWORD attributes) noexcept {
  make_writable(path, attributes);
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    RemoveDirectoryW(path.c_str());
  } else {
    DeleteFileW(path.c_str());
  }
}

}  // namespace

Result<std::string> temp_directory() {
  using GetTempPath2Fn = DWORD(WINAPI*)(DWORD, LPWSTR);
  // Looked up at run time: older systems (and Wine 8) lack it, and a static
  // import would stop the program from starting there.
  static const auto get_temp_path2 = lookup<GetTempPath2Fn>(L"kernel32.dll", "GetTempPath2W");
  if (get_temp_path2 != nullptr) {
    return fetch_string([](wchar_t* buffer, DWORD size) { return get_temp_path2(size, buffer); });
  }
  return fetch_string([](wchar_t* buffer, DWORD size) { return GetTempPathW(size, buffer); });
}

Result<std::string> current_directory() {
  return fetch_string(
      [](wchar_t* buffer, DWORD size) { return GetCurrentDirectoryW(size, buffer); });
}

std::optional<std::string> home_directory() {
  if (auto profile = env_raw("USERPROFILE"); profile && !profile->empty()) return profile;
  using GetUserProfileDirectoryFn = BOOL(WINAPI*)(HANDLE, LPWSTR, LPDWORD);
  using OpenProcessTokenFn = BOOL(WINAPI*)(HANDLE, DWORD, PHANDLE);
  const HMODULE userenv = LoadLibraryW(L"userenv.dll");
  if (userenv == nullptr) return std::nullopt;
  const auto get_profile = reinterpret_cast<GetUserProfileDirectoryFn>(
      reinterpret_cast<void (*)()>(GetProcAddress(userenv, "GetUserProfileDirectoryW")));
  // Loaded here, not imported: the security library would otherwise be
  // loaded at every start of the program for this fallback alone.
  const HMODULE advapi = LoadLibraryW(L"advapi32.dll");
  const auto open_process_token =
      advapi == nullptr ? nullptr
                        : reinterpret_cast<OpenProcessTokenFn>(reinterpret_cast<void (*)()>(
                              GetProcAddress(advapi, "OpenProcessToken")));
  std::optional<std::string> out;
  HANDLE token = nullptr;
  if (get_profile != nullptr && open_process_token != nullptr &&
      open_process_token(GetCurrentProcess(), TOKEN_QUERY, &token)) {
    DWORD size = 0;
    get_profile(token, nullptr, &size);
    std::wstring buffer(size, L'\0');
    if (size > 0 && get_profile(token, buffer.data(), &size)) {
      buffer.resize(std::wstring_view(buffer.c_str()).size());
      out = win32::from_wide(buffer);
    }
    CloseHandle(token);
  }
  if (advapi != nullptr) FreeLibrary(advapi);
  FreeLibrary(userenv);
  return out;
}

Status create_directory(const std::string& path) {
  if (!CreateDirectoryW(native(path).c_str(), nullptr)) return last_os_error(path);
  return Status::success();
}

Status create_directories(const std::string& path) {
  if (path.empty()) return make_error(ErrorKind::invalid_input, "empty path");
  if (is_directory(path)) return Status::success();
  const std::string_view parent = parent_path(path);
  if (!parent.empty() && parent.size() < path.size()) {
    if (Status made = create_directories(std::string(parent)); !made) return made;
  }
  Status made = create_directory(path);
  if (!made && made.error().kind == ErrorKind::already_exists && is_directory(path)) {
    return Status::success();  // made by someone else meanwhile
  }
  return made;
}

Status write_file(const std::string& path, std::string_view bytes) {
  auto file = OutputFile::create(path);
  if (!file) return std::move(file).error();
  Status written = file->write_all(bytes);
  if (!written) return std::move(written).error().with_path(path);
  return written;
}

Result<std::string> read_file(const std::string& path) {
  const HANDLE h = CreateFileW(native(path).c_str(), GENERIC_READ,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                               OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return last_os_error(path);
  std::string out;
  std::array<char, 65536> buffer;
  for (;;) {
    DWORD got = 0;
    if (!ReadFile(h, buffer.data(), static_cast<DWORD>(buffer.size()), &got, nullptr)) {
      Error error = last_os_error(path);
      CloseHandle(h);
      return error;
    }
    if (got == 0) break;
    out.append(buffer.data(), got);
  }
  CloseHandle(h);
  return out;
}

bool path_exists(const std::string& path) {
  if (GetFileAttributesW(native(path).c_str()) != INVALID_FILE_ATTRIBUTES) return true;
  // An entry held open without sharing still exists.
  return GetLastError() == ERROR_SHARING_VIOLATION;
}

bool is_regular_file(const std::string& path) {
  return kind_after_links(path).regular;
}

bool is_directory(const std::string& path) {
  return kind_after_links(path).directory;
}

void remove_tree(const std::string& path) noexcept {
  try {
    std::wstring root = native(path);
    while (root.size() > 1 && (root.back() == L'\\' || root.back() == L'/')) root.pop_back();
    WIN32_FIND_DATAW found{};
    // Without a wildcard the search describes the entry itself, reparse
    // tag included, without following it.
    const HANDLE self = FindFirstFileW(root.c_str(), &found);
    if (self == INVALID_HANDLE_VALUE) return;
    FindClose(self);
    if (is_link(found.dwFileAttributes, found.dwReserved0) ||
        (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
      remove_entry(root, found.dwFileAttributes);
      return;
    }
    // Depth-first without recursion, so that a deep tree cannot exhaust a
    // worker's stack: a directory is removed once its entries are.
    struct Pending {
      std::wstring path;
      DWORD attributes;
      bool listed;
    };
    std::vector<Pending> stack{{root, found.dwFileAttributes, false}};
    while (!stack.empty()) {
      if (stack.back().listed) {
        remove_entry(stack.back().path, stack.back().attributes);
        stack.pop_back();
        continue;
      }
      stack.back().listed = true;
      std::wstring dir = stack.back().path;
      if (dir.empty() || (dir.back() != L'\\' && dir.back() != L'/')) dir += L'\\';
      const HANDLE search = FindFirstFileExW((dir + L'*').c_str(), FindExInfoBasic, &found,
                                             FindExSearchNameMatch, nullptr, 0);
      if (search == INVALID_HANDLE_VALUE) continue;
      do {
        const std::wstring_view name(found.cFileName);
        if (name == L"." || name == L"..") continue;
        std::wstring child = dir + std::wstring(name);
        if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
            !is_link(found.dwFileAttributes, found.dwReserved0)) {
          stack.push_back({std::move(child), found.dwFileAttributes, false});
        } else {
          remove_entry(child, found.dwFileAttributes);
        }
      } while (FindNextFileW(search, &found));
      FindClose(search);
    }
  } catch (...) {
    // Nothing is reported; what could not be removed stays behind.
  }
}

OutputFile::OutputFile(OutputFile&& other) noexcept
    : handle_(std::exchange(other.handle_, invalid)) {}

OutputFile& OutputFile::operator=(OutputFile&& other) noexcept {
  if (this != &other) {
    if (handle_ != invalid) CloseHandle(as_handle(handle_));
    handle_ = std::exchange(other.handle_, invalid);
  }
  return *this;
}

OutputFile::~OutputFile() {
  if (handle_ != invalid) CloseHandle(as_handle(handle_));
}

Result<OutputFile> OutputFile::create(const std::string& path) {
  const HANDLE h =
      CreateFileW(native(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                  CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return last_os_error(path);
  return OutputFile(reinterpret_cast<std::intptr_t>(h));
}

Status OutputFile::write_all(std::string_view bytes) {
  if (handle_ == invalid) return os_error(ERROR_INVALID_HANDLE);
  return write_handle(as_handle(handle_), bytes);
}

}  // namespace platform
