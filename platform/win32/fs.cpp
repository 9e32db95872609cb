// Windows only: files, directories and the temporary directory.
#include <windows.h>
#include <winternl.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "platform/env.h"
#include "platform/fs.h"
#include "platform/win32/handle_info.h"
#include "platform/win32/verbatim_path.h"
#include "platform/win32/wide.h"
#include "platform/write_loop.h"

namespace platform {
namespace {

// Carries out file and directory work on Windows, turning failed system calls into errors built
// from the last OS error. The free functions take paths, which native prepares for the wide calls,
// and look them up anew each time. Directory instead holds an open handle with its identity and
// reaches entries by a single name relative to that handle, through create_relative. OutputFile
// owns a handle for writing; write_file and Directory::replace_file both send their bytes through
// it. Because closing a handle may change the last error, failures are recorded before any
// clean-up.
HANDLE as_handle(std::intptr_t value) noexcept {
  return reinterpret_cast<HANDLE>(value);
}

// Finds an entry point in a module that is already loaded; GetModuleHandleW neither loads it nor
// takes a reference. Null when the module or the entry is missing, which callers must check.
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
  // The threshold of 240 stays below 248, where CreateDirectoryW already refuses a plain path, and
  // not just below 260.
  if (wide.size() < 240 || win32::is_verbatim(wide)) return wide;
  // The system does not resolve "." or ".." or relative parts behind the verbatim prefix, so the
  // path must be made full first.
  const std::optional<std::wstring> full = win32::full_path_of(wide);
  return full ? win32::as_verbatim(*full) : wide;
}

// Calls `fill(buffer, size)`, a system call of the "returns the length, or
// the needed size when the buffer is too small" kind, until it fits.
template <class Fill>
Result<std::string> fetch_string(Fill fill) {
  std::wstring buffer(MAX_PATH + 1, L'\0');
  for (;;) {
    const DWORD got = fill(buffer.data(), static_cast<DWORD>(buffer.size()));
    if (got == 0) return last_os_error();
    // A fitting result leaves out the NUL, a too small buffer is answered with the size including
    // it. So equality is not success, and resizing to `got` gives just enough room. The loop goes
    // on because the string may have grown between two calls.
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

// A path that cannot be opened, such as a missing one or a dangling link, gives a Kind with all
// flags false, so callers see no error.
Kind kind_after_links(const std::string& path) {
  Kind kind;
  // Access 0 is enough to read attributes and does not clash with how others share the file.
  // Without FILE_FLAG_BACKUP_SEMANTICS a directory could not be opened at all.
  const HANDLE h =
      CreateFileW(native(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return kind;
  BY_HANDLE_FILE_INFORMATION info{};
  if (GetFileInformationByHandle(h, &info)) {
    kind.exists = true;
    kind.directory = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    // The disk check keeps consoles, pipes and other devices from passing as regular files.
    kind.regular = !kind.directory && GetFileType(h) == FILE_TYPE_DISK;
  }
  CloseHandle(h);
  return kind;
}

Status write_handle(HANDLE h, std::string_view bytes) {
  return detail::write_in_pieces(bytes, [h](std::string_view rest) -> Result<std::size_t> {
    // The cap keeps the size within a DWORD, where a larger size_t would lose its high bits. With
    // 3,000,000 bytes left, this call offers 1,048,576; the returned count tells the shared loop
    // how far it got.
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(rest.size(), 1u << 20));
    DWORD written = 0;
    if (!WriteFile(h, rest.data(), chunk, &written, nullptr)) return last_os_error();
    return static_cast<std::size_t>(written);
  });
}

}  // namespace

Result<std::string> temp_directory() {
  using GetTempPath2Fn = DWORD(WINAPI*)(DWORD, LPWSTR);
  // Looked up at run time: older systems (and Wine 8) lack it, and a static
  // import would stop the program from starting there.
  static const auto get_temp_path2 = lookup<GetTempPath2Fn>(L"kernel32.dll", "GetTempPath2W");
  // The system calls take the size first, fetch_string passes the buffer first; the lambdas swap
  // them.
  if (get_temp_path2 != nullptr) {
    return fetch_string([](wchar_t* buffer, DWORD size) { return get_temp_path2(size, buffer); });
  }
  return fetch_string([](wchar_t* buffer, DWORD size) { return GetTempPathW(size, buffer); });
}

Result<std::string> current_directory() {
  return fetch_string(
      [](wchar_t* buffer, DWORD size) { return GetCurrentDirectoryW(size, buffer); });
}

// USERPROFILE wins when it is set and not empty. Otherwise the profile directory of the user that
// the process token belongs to is asked for; if any step of that fails, the result is empty.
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
    // Called without a buffer, this fails on purpose and only stores the needed size.
    get_profile(token, nullptr, &size);
    std::wstring buffer(size, L'\0');
    if (size > 0 && get_profile(token, buffer.data(), &size)) {
      // The size counts the terminating NUL, which must not end up in the returned path.
      buffer.resize(std::wstring_view(buffer.c_str()).size());
      out = win32::from_wide(buffer);
    }
    CloseHandle(token);
  }
  // Both libraries are let go only after the last call through pointers into them.
  if (advapi != nullptr) FreeLibrary(advapi);
  FreeLibrary(userenv);
  return out;
}

// Makes the last component only: the parent must exist, and a name already in use is an error.
Status create_directory(const std::string& path) {
  if (!CreateDirectoryW(native(path).c_str(), nullptr)) return last_os_error(path);
  return Status::success();
}

// Works from the nearest existing ancestor downwards. With only "a" present, "a/b/c" recurses to
// "a/b", which finds "a", makes "a/b" and returns, and then "a/b/c" is made.
Status create_directories(const std::string& path) {
  if (path.empty()) return make_error(ErrorKind::invalid_input, "empty path");
  if (is_directory(path)) return Status::success();
  const std::string_view parent = parent_path(path);
  // The parent must be strictly shorter, or a path that is its own parent would recurse without
  // end.
  if (!parent.empty() && parent.size() < path.size()) {
    if (Status made = create_directories(std::string(parent)); !made) return made;
  }
  Status made = create_directory(path);
  // A plain file of that name gives the same error kind, so the directory check decides whether
  // this is success.
  if (!made && made.error().kind == ErrorKind::already_exists && is_directory(path)) {
    return Status::success();  // made by someone else meanwhile
  }
  return made;
}

// Replaces the content of an existing file. If a write fails, the file stays with whatever was
// written up to then.
Status write_file(const std::string& path, std::string_view bytes) {
  auto file = OutputFile::create(path);
  if (!file) return std::move(file).error();
  Status written = file->write_all(bytes);
  // write_all knows only a handle, so the path is added to its error here.
  if (!written) return std::move(written).error().with_path(path);
  return written;
}

Result<std::string> read_file(const std::string& path) {
  // Sharing everything lets the file be read while others have it open for writing or are about to
  // delete it.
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
    // The end is a read of zero bytes, not a size asked for beforehand, so a file that changes
    // length meanwhile is still read to its end.
    if (got == 0) break;
    out.append(buffer.data(), got);
  }
  CloseHandle(h);
  return out;
}

// Looks at the entry itself: a dangling link exists here, while is_regular_file and is_directory
// follow it and say false.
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

// The directory is not looked at on Windows; the answer is success for any path.
Status check_entries_protected(const std::string& /*dir*/) {
  return Status::success();
}

namespace {

using NtCreateFileFn = NTSTATUS(NTAPI*)(PHANDLE, ACCESS_MASK, POBJECT_ATTRIBUTES, PIO_STATUS_BLOCK,
                                        PLARGE_INTEGER, ULONG, ULONG, ULONG, ULONG, PVOID, ULONG);
using RtlNtStatusToDosErrorFn = ULONG(NTAPI*)(NTSTATUS);

// These are NtCreateFile's numbers and must not be mixed with those of CreateFileW, where
// OPEN_EXISTING is 3, the value that here means open or create.
constexpr ULONG open_existing = 1;              // FILE_OPEN
constexpr ULONG create_new = 2;                 // FILE_CREATE
constexpr ULONG open_or_create = 3;             // FILE_OPEN_IF
constexpr ULONG directory_file = 0x1;           // FILE_DIRECTORY_FILE
// Makes calls on the handle wait until they are done. NtCreateFile accepts it only together with
// SYNCHRONIZE access, so each access mask passed to create_relative has to include that right.
constexpr ULONG synchronous = 0x20;             // FILE_SYNCHRONOUS_IO_NONALERT
constexpr ULONG non_directory_file = 0x40;      // FILE_NON_DIRECTORY_FILE
constexpr ULONG backup_intent = 0x4000;         // FILE_OPEN_FOR_BACKUP_INTENT
// Opens a link or junction itself instead of what it points to.
constexpr ULONG open_reparse_point = 0x200000;  // FILE_OPEN_REPARSE_POINT
constexpr ULONG share_all = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
constexpr ACCESS_MASK directory_access = FILE_LIST_DIRECTORY | FILE_ADD_FILE |
                                         FILE_ADD_SUBDIRECTORY | FILE_TRAVERSE |
                                         FILE_READ_ATTRIBUTES | SYNCHRONIZE;

// Opens or creates `name` relative to the directory `parent` with
// NtCreateFile: nothing on the way to `parent` is looked up again. The
// last error is set when it fails.
HANDLE create_relative(HANDLE parent, std::string_view name, ACCESS_MASK access, ULONG share,
                       ULONG disposition, ULONG options) noexcept {
  static const auto create = lookup<NtCreateFileFn>(L"ntdll.dll", "NtCreateFile");
  static const auto to_dos = lookup<RtlNtStatusToDosErrorFn>(L"ntdll.dll", "RtlNtStatusToDosError");
  std::wstring wide;
  try {
    // The conversion allocates and may throw; inside a noexcept function that has to become an
    // error code.
    wide = win32::to_wide(name);
  } catch (...) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return INVALID_HANDLE_VALUE;
  }
  if (create == nullptr || to_dos == nullptr) {
    SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
    return INVALID_HANDLE_VALUE;
  }
  // A UNICODE_STRING holds its length as a 16-bit count of bytes: 32,767 units make 65,534
  // (0xFFFE), while 32,768 would wrap to 0. Separators are refused so that the name stays one
  // entry directly inside `parent`.
  if (wide.empty() || wide.size() * sizeof(wchar_t) > 0xFFFE ||
      wide.find_first_of(L"\\/") != std::wstring::npos) {
    SetLastError(ERROR_INVALID_NAME);
    return INVALID_HANDLE_VALUE;
  }
  UNICODE_STRING object_name;
  object_name.Length = static_cast<USHORT>(wide.size() * sizeof(wchar_t));
  object_name.MaximumLength = object_name.Length;
  // The string is counted and needs no NUL, but it points into `wide`, which must live until the
  // call is over.
  object_name.Buffer = wide.data();
  OBJECT_ATTRIBUTES attributes;
  InitializeObjectAttributes(&attributes, &object_name, OBJ_CASE_INSENSITIVE, parent, nullptr);
  IO_STATUS_BLOCK io{};
  HANDLE h = INVALID_HANDLE_VALUE;
  const NTSTATUS status = create(&h, access, &attributes, &io, nullptr, FILE_ATTRIBUTE_NORMAL,
                                 share, disposition, options | synchronous, nullptr, 0);
  if (status < 0) {
    // Callers rely on the translated code: replace_file recognises a taken name by
    // ERROR_ALREADY_EXISTS.
    SetLastError(to_dos(status));
    return INVALID_HANDLE_VALUE;
  }
  return h;
}

using NtQueryInformationFileFn = NTSTATUS(NTAPI*)(HANDLE, PIO_STATUS_BLOCK, PVOID, ULONG, ULONG);

// A directory opened relative to its parent without following a reparse
// point lies on its parent's volume: what it is comes from the handle
// alone (its attributes and its file index), without asking for the
// volume, which Wine answers through a round trip to its mount-point
// manager. False with the last error set when it cannot be told.
bool describe_child(HANDLE h, std::uint64_t volume, win32::HandleInfo& out) noexcept {
  static const auto query =
      lookup<NtQueryInformationFileFn>(L"ntdll.dll", "NtQueryInformationFile");
  FILE_ATTRIBUTE_TAG_INFO tag{};
  if (!GetFileInformationByHandleEx(h, FileAttributeTagInfo, &tag, sizeof tag)) return false;
  if (query == nullptr) {
    // No index to be had alone: the whole description, volume and all.
    return win32::describe_handle(h, out);
  }
  constexpr ULONG kFileInternalInformation = 6;
  LARGE_INTEGER index{};
  IO_STATUS_BLOCK io{};
  // A negative status is a failure; the slower full description then answers instead.
  if (query(h, &io, &index, sizeof index, kFileInternalInformation) < 0)
    return win32::describe_handle(h, out);
  // The caller's volume joined with the file index gives an identity of the same form as
  // describe_handle's, so the two can be compared.
  out.id = {volume, static_cast<std::uint64_t>(index.QuadPart)};
  out.attributes = tag.FileAttributes;
  return true;
}

// Junctions and directory links carry the directory attribute too, so the reparse attribute has to
// be ruled out as well.
bool is_plain_directory(DWORD attributes) noexcept {
  return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
         (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0;
}

}  // namespace

// Resetting the handle makes a second call harmless.
void Directory::close() noexcept {
  if (handle_ != invalid) CloseHandle(as_handle(handle_));
  handle_ = invalid;
}

// Makes a new directory and keeps it open. Only the parent is looked up by path; an existing entry
// of that name, whatever its type, makes the call fail.
Result<Directory> Directory::create(const std::string& path) {
  const std::string parent(parent_path(path));
  // A bare name such as "logs" has no parent part, so it is made in the current directory.
  const HANDLE base =
      CreateFileW(native(parent.empty() ? "." : parent).c_str(), directory_access, share_all,
                  nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (base == INVALID_HANDLE_VALUE) return last_os_error(path);
  // Created and opened in one step: the handle holds what was made.
  const HANDLE h = create_relative(base, file_name(path), directory_access, share_all, create_new,
                                   directory_file | backup_intent);
  // Read before CloseHandle, which could overwrite the reason for the failure.
  const DWORD error = GetLastError();
  CloseHandle(base);
  if (h == INVALID_HANDLE_VALUE) return os_error(error, path);
  win32::HandleInfo found;
  if (!win32::describe_handle(h, found)) {
    Error described = last_os_error(path);
    CloseHandle(h);
    return described;
  }
  return Directory(reinterpret_cast<std::intptr_t>(h), found.id);
}

// Opens the child directory or makes it if missing, so repeated calls with one name succeed. The
// result owns its own handle and does not depend on this object staying open.
Result<Directory> Directory::make_directory(std::string_view name) const {
  const HANDLE h =
      create_relative(as_handle(handle_), name, directory_access, share_all, open_or_create,
                      directory_file | open_reparse_point | backup_intent);
  if (h == INVALID_HANDLE_VALUE) return last_os_error(std::string(name));
  win32::HandleInfo found;
  // directory_file lets directory links through, and open_reparse_point opens the link itself, so
  // its attributes show here and it is refused. A handle that cannot be described is refused with
  // the same error.
  if (!describe_child(h, identity_.volume, found) || !is_plain_directory(found.attributes)) {
    CloseHandle(h);
    return make_error(ErrorKind::not_a_directory, "a link or another entry is in the way",
                      std::string(name));
  }
  return Directory(reinterpret_cast<std::intptr_t>(h), found.id);
}

// Writes a new file under `name`, first removing a file or link that has it. The old entry is
// deleted before any byte is written, so a later failure does not bring it back.
Status Directory::replace_file(std::string_view name, std::string_view bytes) const {
  const HANDLE parent = as_handle(handle_);
  constexpr ACCESS_MASK write_access = FILE_GENERIC_WRITE;
  // Others may read or delete the file while it is being written, but not open it for writing.
  constexpr ULONG share = FILE_SHARE_READ | FILE_SHARE_DELETE;
  // create_new never opens an existing entry, so the bytes cannot land in an old file or go
  // through a link.
  HANDLE h = create_relative(parent, name, write_access, share, create_new, non_directory_file);
  if (h == INVALID_HANDLE_VALUE && GetLastError() == ERROR_ALREADY_EXISTS) {
    // What is there goes by its own handle, the entry itself and not what
    // a link there names; then the new file takes its name.
    const HANDLE old =
        create_relative(parent, name, DELETE | FILE_READ_ATTRIBUTES | SYNCHRONIZE, share_all,
                        open_existing, non_directory_file | open_reparse_point | backup_intent);
    if (old == INVALID_HANDLE_VALUE) return last_os_error(std::string(name));
    FILE_DISPOSITION_INFO gone{};
    gone.DeleteFile = TRUE;
    const bool deleted = SetFileInformationByHandle(old, FileDispositionInfo, &gone, sizeof gone);
    const DWORD error = GetLastError();
    // The deletion takes effect when the handle closes, so this must come before the second
    // create. That one is tried just once: if the name is still or again in use, the error goes to
    // the caller.
    CloseHandle(old);
    if (!deleted) return os_error(error, std::string(name));
    h = create_relative(parent, name, write_access, share, create_new, non_directory_file);
  }
  if (h == INVALID_HANDLE_VALUE) return last_os_error(std::string(name));
  // From here on `file` owns the handle and closes it on every way out.
  OutputFile file(reinterpret_cast<std::intptr_t>(h));
  Status written = file.write_all(bytes);
  if (!written) return std::move(written).error().with_path(std::string(name));
  return written;
}

// Tells whether `path` still leads to the directory with this identity. A link as the last
// component is not followed and gives false, as does a path that cannot be opened.
bool names_directory(const std::string& path, const FileIdentity& identity) {
  const HANDLE h =
      CreateFileW(native(path).c_str(), FILE_READ_ATTRIBUTES, share_all, nullptr, OPEN_EXISTING,
                  FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  win32::HandleInfo found;
  // The order matters: `found` is filled in only when describe_handle succeeds.
  const bool same = win32::describe_handle(h, found) && is_plain_directory(found.attributes) &&
                    found.id == identity;
  CloseHandle(h);
  return same;
}

// The source is left invalid, so its destructor does not close the handle that now belongs here.
OutputFile::OutputFile(OutputFile&& other) noexcept
    : handle_(std::exchange(other.handle_, invalid)) {}

OutputFile& OutputFile::operator=(OutputFile&& other) noexcept {
  // Without this check, a self-move would close the handle and then keep its stale value.
  if (this != &other) {
    if (handle_ != invalid) CloseHandle(as_handle(handle_));
    handle_ = std::exchange(other.handle_, invalid);
  }
  return *this;
}

OutputFile::~OutputFile() {
  if (handle_ != invalid) CloseHandle(as_handle(handle_));
}

// An existing file is emptied at once by CREATE_ALWAYS, before anything is written. While it is
// open, others may read or delete it but not write to it.
Result<OutputFile> OutputFile::create(const std::string& path) {
  const HANDLE h =
      CreateFileW(native(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                  CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return last_os_error(path);
  return OutputFile(reinterpret_cast<std::intptr_t>(h));
}

// Writes on from where the last call stopped, so several calls append to each other. An object
// that was moved from reports an invalid handle.
Status OutputFile::write_all(std::string_view bytes) {
  if (handle_ == invalid) return os_error(ERROR_INVALID_HANDLE);
  return write_handle(as_handle(handle_), bytes);
}

}  // namespace platform
