// Windows only: removal of a directory tree that may change while it goes.
//
// Nothing is removed through a path alone. A directory is listed through
// its own open handle; each entry is opened by its name relative to that
// handle (NtCreateFile with a root directory) without following a reparse
// point (FILE_OPEN_REPARSE_POINT), and the handle is used only when it
// holds the very object the listing showed (volume and file id). Entries
// are deleted through their handles by disposition. Links and junctions
// are deleted themselves, never entered. The walk keeps its own stack of
// levels, so a deep tree needs no call stack, and a bounded number of
// directory handles open: an ancestor that was closed is opened again from
// the nearest one above by its full path (verbatim, so no reparse point at
// its end is followed), then level by level by name, each checked against
// its recorded id, so a link put anywhere on the way is refused.
//
// Where ntdll's NtCreateFile cannot be had, entries are opened by their
// full paths instead, with the same id check.
#include <windows.h>
#include <winternl.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/fs.h"
#include "platform/tree_removal_stats.h"
#include "platform/win32/handle_info.h"
#include "platform/win32/verbatim_path.h"
#include "platform/win32/wide.h"

namespace platform {
namespace {

// Handles are not scarce on Windows; a wide window keeps the opens by
// full path, which take time in proportion to the depth, rare.
constexpr std::size_t open_window = 64;
constexpr int listing_passes = 16;
constexpr int entry_attempts = 3;

constexpr DWORD share_all = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
constexpr DWORD no_follow = FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT;

// FileDispositionInfoEx and its flags, for headers that lack them.
constexpr auto disposition_info_ex = static_cast<FILE_INFO_BY_HANDLE_CLASS>(21);
struct DispositionEx {
  DWORD Flags;
};
constexpr DWORD disposition_delete = 0x1;
constexpr DWORD disposition_posix = 0x2;
constexpr DWORD disposition_ignore_read_only = 0x10;

using Identity = FileIdentity;

// Links and junctions are name surrogates; other reparse points (cloud
// placeholders, deduplicated files) are ordinary entries. A reparse point
// without a tag (Wine shows a host symbolic link so) counts as a link.
bool is_link(DWORD attributes, DWORD reparse_tag) noexcept {
  return (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 &&
         (reparse_tag == 0 || IsReparseTagNameSurrogate(reparse_tag));
}

// The handle's file, and the tag of a reparse point.
struct Described : win32::HandleInfo {
  DWORD tag = 0;
};

bool describe(HANDLE h, Described& out) noexcept {
  if (!win32::describe_handle(h, out)) return false;
  out.tag = 0;
  FILE_ATTRIBUTE_TAG_INFO tag{};
  if ((out.attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 &&
      GetFileInformationByHandleEx(h, FileAttributeTagInfo, &tag, sizeof tag)) {
    out.tag = tag.ReparseTag;
  }
  return true;
}

bool is_plain_directory(const Described& d) noexcept {
  return (d.attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 && !is_link(d.attributes, d.tag);
}

// Deletes the object behind `h`: at once where the system offers POSIX
// semantics, else when the handle closes. Where the system cannot delete
// a read-only file as it stands, the mark is cleared first, but only on a
// file with no other name: the mark belongs to the file, not to this name,
// and a file linked in from elsewhere must stay as it is there.
bool delete_by_handle(HANDLE h, DWORD attributes) noexcept {
  // Older systems and Wine lack the extended form; once refused as unknown,
  // it is not asked for again (a round trip to the system per entry).
  static std::atomic<bool> ex_unsupported{false};
  if (!ex_unsupported.load(std::memory_order_relaxed)) {
    DispositionEx ex{disposition_delete | disposition_posix | disposition_ignore_read_only};
    if (SetFileInformationByHandle(h, disposition_info_ex, &ex, sizeof ex)) return true;
    const DWORD ex_error = GetLastError();
    if (ex_error == ERROR_DIR_NOT_EMPTY) return false;
    if (ex_error == ERROR_INVALID_PARAMETER || ex_error == ERROR_NOT_SUPPORTED ||
        ex_error == ERROR_INVALID_FUNCTION) {
      ex_unsupported.store(true, std::memory_order_relaxed);
    }
  }
  // Times left zero are left as they are.
  FILE_BASIC_INFO marked{};
  bool cleared = false;
  if ((attributes & FILE_ATTRIBUTE_READONLY) != 0) {
    FILE_STANDARD_INFO standard{};
    if (!GetFileInformationByHandleEx(h, FileStandardInfo, &standard, sizeof standard)) {
      return false;
    }
    if (!standard.Directory && standard.NumberOfLinks > 1) {
      SetLastError(ERROR_ACCESS_DENIED);
      return false;
    }
    FILE_BASIC_INFO basic{};
    if (!GetFileInformationByHandleEx(h, FileBasicInfo, &basic, sizeof basic)) return false;
    marked.FileAttributes = basic.FileAttributes;
    FILE_BASIC_INFO writable{};
    writable.FileAttributes = basic.FileAttributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY);
    if (writable.FileAttributes == 0) writable.FileAttributes = FILE_ATTRIBUTE_NORMAL;
    cleared = SetFileInformationByHandle(h, FileBasicInfo, &writable, sizeof writable) != 0;
  }
  FILE_DISPOSITION_INFO plain{};
  plain.DeleteFile = TRUE;
  if (SetFileInformationByHandle(h, FileDispositionInfo, &plain, sizeof plain)) return true;
  // What stays keeps its mark.
  const DWORD error = GetLastError();
  if (cleared) SetFileInformationByHandle(h, FileBasicInfo, &marked, sizeof marked);
  SetLastError(error);
  return false;
}

// The full path with the verbatim prefix, so that no depth meets the
// classic length limit.
std::wstring verbatim(const std::string& path) {
  std::wstring wide = win32::to_wide(path);
  if (win32::is_verbatim(wide)) return wide;
  std::optional<std::wstring> full = win32::full_path_of(wide);
  if (!full) return wide;
  // A separator at the end would make the root's entries' paths double it.
  while (full->size() > 3 && (full->back() == L'\\' || full->back() == L'/')) full->pop_back();
  return win32::as_verbatim(*full);
}

// Whether an entry is opened to be listed as well as deleted.
enum class OpenAs { leaf, directory };

DWORD access_for(OpenAs what) noexcept {
  DWORD access = DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES | SYNCHRONIZE;
  if (what == OpenAs::directory) access |= FILE_LIST_DIRECTORY;
  return access;
}

HANDLE open_no_follow(const std::wstring& path, OpenAs what) noexcept {
  return CreateFileW(path.c_str(), access_for(what), share_all, nullptr, OPEN_EXISTING, no_follow,
                     nullptr);
}

using NtCreateFileFn = NTSTATUS(NTAPI*)(PHANDLE, ACCESS_MASK, POBJECT_ATTRIBUTES, PIO_STATUS_BLOCK,
                                        PLARGE_INTEGER, ULONG, ULONG, ULONG, ULONG, PVOID, ULONG);
using RtlNtStatusToDosErrorFn = ULONG(NTAPI*)(NTSTATUS);

template <class Fn>
Fn ntdll(const char* name) noexcept {
  const HMODULE module = GetModuleHandleW(L"ntdll.dll");
  if (module == nullptr) return nullptr;
  return reinterpret_cast<Fn>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
}

// Opens `name` in the directory `parent` without following a reparse
// point. INVALID_HANDLE_VALUE with the last error set when it cannot;
// ERROR_CALL_NOT_IMPLEMENTED when the system offers no relative open.
HANDLE open_relative(HANDLE parent, const std::wstring& name, OpenAs what) noexcept {
  static const auto create = ntdll<NtCreateFileFn>("NtCreateFile");
  static const auto to_dos = ntdll<RtlNtStatusToDosErrorFn>("RtlNtStatusToDosError");
  if (create == nullptr || to_dos == nullptr || name.size() * sizeof(wchar_t) > 0xFFFE) {
    SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
    return INVALID_HANDLE_VALUE;
  }
  UNICODE_STRING object_name;
  object_name.Length = static_cast<USHORT>(name.size() * sizeof(wchar_t));
  object_name.MaximumLength = object_name.Length;
  object_name.Buffer = const_cast<PWSTR>(name.c_str());
  OBJECT_ATTRIBUTES attributes;
  InitializeObjectAttributes(&attributes, &object_name, OBJ_CASE_INSENSITIVE, parent, nullptr);
  IO_STATUS_BLOCK io{};
  HANDLE h = INVALID_HANDLE_VALUE;
  constexpr ULONG open_existing = 1;       // FILE_OPEN
  constexpr ULONG synchronous = 0x20;      // FILE_SYNCHRONOUS_IO_NONALERT
  constexpr ULONG backup_intent = 0x4000;  // FILE_OPEN_FOR_BACKUP_INTENT
  const NTSTATUS status =
      create(&h, access_for(what), &attributes, &io, nullptr, 0, share_all, open_existing,
             FILE_OPEN_REPARSE_POINT | synchronous | backup_intent, nullptr, 0);
  if (status < 0) {
    SetLastError(to_dos(status));
    return INVALID_HANDLE_VALUE;
  }
  return h;
}

struct Entry {
  std::wstring name;
  Identity id;
  DWORD attributes = 0;
  DWORD tag = 0;
};

bool is_gone(DWORD error) noexcept {
  return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

// How a name of a directory has fared so far. Every try counts, also one
// whose delete was reported done: a name listed again after that is still
// there, whatever the system said.
struct Tried {
  int count = 0;
  Identity id;           // of what was tried last
  bool entered = false;  // entered as a directory
  bool left = false;     // given up: left where it is
};

// Names are looked up as the listing gives them, without a copy.
struct NameHash {
  using is_transparent = void;
  std::size_t operator()(std::wstring_view name) const noexcept {
    return std::hash<std::wstring_view>{}(name);
  }
};

struct Level {
  std::wstring path;
  std::wstring name;  // in the parent; empty for the root
  Identity id;
  HANDLE handle = INVALID_HANDLE_VALUE;
  std::vector<Entry> pending;
  std::size_t next = 0;
  int passes = 0;
  std::unordered_map<std::wstring, Tried, NameHash, std::equal_to<>> tried;
  // Set on the root once all its entries are dealt with.
  bool done = false;
  // Something here was given up, so the directory stays: it is neither
  // listed nor deleted again, and its parent gives it up in turn.
  bool left_behind = false;
  // A try failed that may be made again: the directory is listed again
  // before it is deleted.
  bool retry = false;
  // Set once a name listed again made the level look at its own path.
  bool checked = false;
  DWORD attributes = FILE_ATTRIBUTE_DIRECTORY;
};

class TreeRemoval {
 public:
  TreeRemoval(std::string root, const FileIdentity* expected)
      : root_(std::move(root)), expected_(expected) {}
  ~TreeRemoval() {
    for (Level& level : levels_) close_handle(level.handle);
  }
  TreeRemoval(const TreeRemoval&) = delete;
  TreeRemoval& operator=(const TreeRemoval&) = delete;

  Status run() {
    const std::wstring root = verbatim(root_);
    HANDLE h = open_no_follow(root, OpenAs::directory);
    if (h == INVALID_HANDLE_VALUE) h = open_no_follow(root, OpenAs::leaf);
    if (h == INVALID_HANDLE_VALUE) {
      const DWORD error = GetLastError();
      if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) {
        return Status::success();
      }
      return os_error(error, root_);
    }
    Described self;
    if (!describe(h, self)) {
      note(GetLastError());
      CloseHandle(h);
      return failure();
    }
    if (expected_ != nullptr && (!is_plain_directory(self) || self.id != *expected_)) {
      // Not the directory that was made: a stranger, left alone.
      CloseHandle(h);
      return make_error(ErrorKind::other,
                        "another entry has taken the place of the directory to remove; it was "
                        "left alone",
                        root_);
    }
    if (!is_plain_directory(self)) {
      const bool deleted = delete_by_handle(h, self.attributes);
      if (!deleted) note(GetLastError());
      CloseHandle(h);
      return deleted ? Status::success() : failure();
    }
    levels_.push_back(Level{root, {}, self.id, h, {}, 0, 0, {}});
    levels_.back().attributes = self.attributes;
    if (!list(levels_.back())) return failure();
    while (levels_.size() > 1 || !levels_.back().done) {
      if (!step()) return failure();
    }
    // Every entry is gone or given up on, and the root's delete is set
    // unless something stays in it.
    Level& top = levels_.back();
    const bool deleted = root_deleted_;
    close_handle(top.handle);
    if (deleted && GetFileAttributesW(root.c_str()) == INVALID_FILE_ATTRIBUTES) {
      return Status::success();
    }
    if (deleted) note(ERROR_DIR_NOT_EMPTY);
    return failure();
  }

 private:
  static void close_handle(HANDLE& h) noexcept {
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
    h = INVALID_HANDLE_VALUE;
  }

  void note(DWORD error) noexcept { last_error_ = error == 0 ? ERROR_GEN_FAILURE : error; }

  // The first entry given up, and why, is what the removal reports: the
  // directories above it stay only for its sake.
  Status failure() const {
    const DWORD code = left_error_ != 0 ? left_error_ : last_error_;
    Error error = os_error(code == 0 ? ERROR_GEN_FAILURE : code, root_);
    std::string stays;
    if (!left_.empty()) stays = win32::from_wide(left_) + " stays: ";
    error.message = "the tree could not be removed whole: " + stays + error.message;
    return error;
  }

  // Reads the entries of the level's directory through its handle.
  bool list(Level& level) {
    detail::count_tree_listing();
    level.pending.clear();
    level.next = 0;
    alignas(8) static thread_local unsigned char buffer[64 * 1024];
    FILE_INFO_BY_HANDLE_CLASS kind = FileIdBothDirectoryRestartInfo;
    for (;;) {
      if (!GetFileInformationByHandleEx(level.handle, kind, buffer, sizeof buffer)) {
        const DWORD error = GetLastError();
        if (error == ERROR_NO_MORE_FILES) return true;
        note(error);
        return false;
      }
      kind = FileIdBothDirectoryInfo;
      std::size_t offset = 0;
      for (;;) {
        const auto* info = reinterpret_cast<const FILE_ID_BOTH_DIR_INFO*>(buffer + offset);
        const std::wstring_view name(info->FileName, info->FileNameLength / sizeof(wchar_t));
        if (name != L"." && name != L".." && !given_up(level, name)) {
          Entry entry;
          entry.name = name;
          entry.id = {level.id.volume, static_cast<std::uint64_t>(info->FileId.QuadPart)};
          entry.attributes = info->FileAttributes;
          // For a reparse point the extended-attribute size field holds
          // its tag.
          entry.tag = (info->FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 ? info->EaSize : 0;
          level.pending.push_back(std::move(entry));
        }
        if (info->NextEntryOffset == 0) break;
        offset += info->NextEntryOffset;
      }
    }
  }

  static bool given_up(const Level& level, std::wstring_view name) noexcept {
    if (level.tried.empty()) return false;
    const auto found = level.tried.find(name);
    return found != level.tried.end() && found->second.left;
  }

  // Leaves `name` where it is; the first such entry is what is reported.
  void give_up(Level& level, const std::wstring& name, DWORD error) {
    note(error);
    level.tried[name].left = true;
    level.left_behind = true;
    if (left_error_ == 0) {
      const std::wstring& root = levels_.front().path;
      const std::wstring full = name.empty() ? level.path : level.path + L'\\' + name;
      left_ = full.size() > root.size() ? full.substr(root.size() + 1) : std::wstring(L".");
      left_error_ = error == 0 ? ERROR_GEN_FAILURE : error;
    }
  }

  // A try of `name` failed: it is made again on the next listing, unless
  // the name has had all its tries.
  void fail_entry(Level& level, const std::wstring& name, DWORD error) {
    note(error);
    if (level.tried[name].count >= entry_attempts) {
      give_up(level, name, error);
    } else {
      level.retry = true;
    }
  }

  // Whether the level's path still names the directory the level holds.
  // Where it does not (moved, or a link put in its place), what its handle
  // shows and what its names lead to are no longer the same directory.
  bool still_at_path(const Level& level) {
    HANDLE h = open_no_follow(level.path, OpenAs::directory);
    if (h == INVALID_HANDLE_VALUE) return false;
    Described found;
    const bool same = describe(h, found) && found.id == level.id;
    CloseHandle(h);
    return same;
  }

  // The level has left its path: it is left as well, and its parent's next
  // listing shows where it went. Whether the removal goes on.
  bool abandon() {
    note(ERROR_FILE_INVALID);
    for (;;) {
      Level& level = levels_.back();
      if (levels_.size() == 1) {
        // The root is not deleted where it no longer is.
        give_up(level, {}, ERROR_FILE_INVALID);
        level.pending.clear();
        level.next = 0;
        level.done = true;
        return true;
      }
      close_handle(level.handle);
      levels_.pop_back();
      // Wine lists through an open handle as if an entry moved in since
      // were not there: the parent is opened afresh (checked as ever) for
      // its next listing to show where the level went.
      close_handle(levels_.back().handle);
      if (reopen(levels_.size() - 1)) {
        levels_.back().retry = true;
        return true;
      }
      // The parent is no longer where it was either: it goes the same way.
    }
  }

  // Opens the entry `name` of the directory `parent` (at `parent_path`)
  // and gives the handle only when it holds the object `expected`; else
  // INVALID_HANDLE_VALUE with the reason noted.
  HANDLE open_checked(HANDLE parent, const std::wstring& parent_path, const std::wstring& name,
                      Identity expected, OpenAs what, Described& found) {
    HANDLE h =
        parent == INVALID_HANDLE_VALUE ? INVALID_HANDLE_VALUE : open_relative(parent, name, what);
    if (h == INVALID_HANDLE_VALUE &&
        (parent == INVALID_HANDLE_VALUE || GetLastError() == ERROR_CALL_NOT_IMPLEMENTED)) {
      h = open_no_follow(name.empty() ? parent_path : parent_path + L'\\' + name, what);
    }
    if (h == INVALID_HANDLE_VALUE) {
      note(GetLastError());
      return h;
    }
    if (!describe(h, found) || found.id != expected) {
      // Something else than what was listed: a link on the way, or an
      // entry replaced since.
      CloseHandle(h);
      note(ERROR_FILE_INVALID);
      return INVALID_HANDLE_VALUE;
    }
    return h;
  }

  // Opens the level at `index` again (the ones above it being closed as
  // well): half a window above it by its full path, then down by names,
  // each checked.
  bool reopen(std::size_t index) {
    if (levels_[index].handle != INVALID_HANDLE_VALUE) return true;
    const std::size_t first = index > open_window / 2 ? index - open_window / 2 : 0;
    for (std::size_t i = first; i <= index; ++i) {
      Level& level = levels_[i];
      if (level.handle != INVALID_HANDLE_VALUE) continue;
      Described found;
      if (i == first) {
        level.handle =
            open_checked(INVALID_HANDLE_VALUE, level.path, {}, level.id, OpenAs::directory, found);
      } else {
        const Level& parent = levels_[i - 1];
        level.handle = open_checked(parent.handle, parent.path, level.name, level.id,
                                    OpenAs::directory, found);
      }
      if (level.handle == INVALID_HANDLE_VALUE) return false;
      if (!is_plain_directory(found)) {
        close_handle(level.handle);
        note(ERROR_FILE_INVALID);
        return false;
      }
    }
    return true;
  }

  void trim_window() noexcept {
    if (levels_.size() <= open_window) return;
    close_handle(levels_[levels_.size() - open_window - 1].handle);
  }

  // An entry that open_checked did not give, whether it was to be deleted
  // or entered; the result is visit's.
  bool not_opened(Level& level, const Entry& entry) {
    const DWORD error = last_error_;
    if (is_gone(error) || error == ERROR_FILE_INVALID) {
      // Gone since the listing, or something else in its place: the
      // same once more, unless the level itself has moved.
      if (!still_at_path(level)) return abandon();
      if (is_gone(error)) return true;
    }
    fail_entry(level, entry.name, error);
    return true;
  }

  // Opens and deletes one entry that is not to be entered: a file or a
  // link of any kind.
  bool remove_leaf(Level& level, const Entry& entry) {
    Described found;
    HANDLE h = open_checked(level.handle, level.path, entry.name, entry.id, OpenAs::leaf, found);
    if (entry.tag == 0 && (entry.attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 &&
        (h == INVALID_HANDLE_VALUE || !is_link(found.attributes, found.tag))) {
      // A reparse point without a tag is how Wine shows a host link, and
      // Wine opens one by following it whatever the flags say, so no
      // handle to the link itself can be had. The link goes by its path,
      // once the path is seen to lead to this very parent; removing a
      // directory link by path never touches its target.
      if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
      remove_host_link(level, entry);
      return true;
    }
    if (h == INVALID_HANDLE_VALUE) return not_opened(level, entry);
    if (is_plain_directory(found)) {
      // It became a directory since it was listed: the next listing
      // meets it as one.
      CloseHandle(h);
      fail_entry(level, entry.name, ERROR_FILE_INVALID);
      return true;
    }
    if (!delete_by_handle(h, found.attributes)) fail_entry(level, entry.name, GetLastError());
    CloseHandle(h);
    return true;
  }

  void remove_host_link(Level& level, const Entry& entry) {
    if (!still_at_path(level)) {
      fail_entry(level, entry.name, ERROR_FILE_INVALID);
      return;
    }
    const std::wstring path = level.path + L'\\' + entry.name;
    const bool removed = (entry.attributes & FILE_ATTRIBUTE_DIRECTORY) != 0
                             ? RemoveDirectoryW(path.c_str()) != 0
                             : DeleteFileW(path.c_str()) != 0;
    if (!removed) fail_entry(level, entry.name, GetLastError());
  }

  // Tries one listed entry: deletes it, or enters it as the next level.
  bool visit(Level& level, const Entry& entry) {
    detail::count_tree_entry();
    Tried& tried = level.tried[entry.name];
    if (tried.entered && tried.id == entry.id) {
      // Entered once already and still here: what it holds stayed, or its
      // delete did not take. Entering it again would walk again what
      // stayed, for every level above it.
      give_up(level, entry.name, ERROR_DIR_NOT_EMPTY);
      return true;
    }
    if (tried.count >= entry_attempts) {
      // Its last try was reported done, and it is still here.
      give_up(level, entry.name, ERROR_DELETE_PENDING);
      return true;
    }
    if (tried.count > 0 && !level.checked) {
      // A name met again, tried once already: where the level has left
      // its path, a delete through it may report done and take nothing
      // (Wine deletes by the path an entry was opened by).
      level.checked = true;
      if (!still_at_path(level)) return abandon();
    }
    ++tried.count;
    tried.id = entry.id;
    if ((entry.attributes & FILE_ATTRIBUTE_DIRECTORY) == 0 ||
        is_link(entry.attributes, entry.tag)) {
      return remove_leaf(level, entry);
    }
    Described found;
    HANDLE child =
        open_checked(level.handle, level.path, entry.name, entry.id, OpenAs::directory, found);
    if (child == INVALID_HANDLE_VALUE) return not_opened(level, entry);
    if (!is_plain_directory(found)) {
      // Made a link in place: it goes itself.
      if (!delete_by_handle(child, found.attributes)) {
        fail_entry(level, entry.name, GetLastError());
      }
      CloseHandle(child);
      return true;
    }
    tried.entered = true;
    Level next;
    next.path = level.path + L'\\' + entry.name;
    next.name = entry.name;
    next.id = entry.id;
    next.handle = child;
    next.attributes = found.attributes;
    levels_.push_back(std::move(next));
    trim_window();
    if (!list(levels_.back())) {
      const DWORD error = last_error_;
      close_handle(levels_.back().handle);
      levels_.pop_back();
      if (!reopen(levels_.size() - 1)) return false;
      give_up(levels_.back(), entry.name, error);
    }
    return true;
  }

  // The level's listed entries are all tried: it is deleted where all
  // went (through its own handle), listed again only where the delete is
  // refused as not empty or a try may be made again, and given up by its
  // parent where anything stayed. The root is deleted the same way; the
  // removal sees afterwards whether it is gone.
  bool finish(Level& level) {
    const bool root = levels_.size() == 1;
    DWORD error = ERROR_DIR_NOT_EMPTY;
    if (!level.left_behind) {
      if (!level.retry) {
        if (!root && !reopen(levels_.size() - 2)) return false;
        if (delete_by_handle(level.handle, level.attributes)) {
          if (root) {
            level.done = true;
            root_deleted_ = true;
            return true;
          }
          close_handle(level.handle);
          levels_.pop_back();
          return true;
        }
        error = GetLastError();
      }
      if (error == ERROR_DIR_NOT_EMPTY && level.passes < listing_passes) {
        ++level.passes;
        level.retry = false;
        if (!list(level)) return false;
        return true;
      }
    }
    if (root) {
      note(error);
      level.done = true;
      return true;
    }
    if (!reopen(levels_.size() - 2)) return false;
    const std::wstring name = level.name;
    close_handle(level.handle);
    levels_.pop_back();
    give_up(levels_.back(), name, error);
    return true;
  }

  bool step() {
    Level& level = levels_.back();
    if (level.next < level.pending.size()) {
      const Entry entry = level.pending[level.next++];
      return visit(level, entry);
    }
    return finish(level);
  }

  std::string root_;
  const FileIdentity* expected_;
  std::vector<Level> levels_;
  // The root's delete was set (it goes when its handle closes, or at once).
  bool root_deleted_ = false;
  DWORD last_error_ = 0;
  // The first entry given up, relative to the root, and why.
  std::wstring left_;
  DWORD left_error_ = 0;
};

}  // namespace

namespace detail {

Status remove_tree_unguarded(const std::string& path, const FileIdentity* root) {
  TreeRemoval removal(path, root);
  return removal.run();
}

}  // namespace detail

}  // namespace platform
