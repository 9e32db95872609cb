#pragma once
// Files and directories. Paths are UTF-8 (WTF-8 on Windows) strings with
// the platform's separators.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/error.h"

namespace platform {

#ifdef _WIN32
inline constexpr char path_separator = '\\';
inline constexpr std::string_view executable_suffix = ".exe";
#else
inline constexpr char path_separator = '/';
inline constexpr std::string_view executable_suffix{};
#endif

// `base` joined with `name` by one separator (none added when `base`
// already ends with one).
std::string join_path(std::string_view base, std::string_view name);

// The last component of a path and the path without it.
std::string_view file_name(std::string_view path) noexcept;
std::string_view parent_path(std::string_view path) noexcept;

bool is_absolute_path(std::string_view path) noexcept;

// The system temporary directory for the current user: GetTempPath2W, else
// GetTempPathW on Windows; TMPDIR when set and non-empty, else /tmp on POSIX.
Result<std::string> temp_directory();

Result<std::string> current_directory();

// The user's home directory as the platform reports it (HOME on POSIX, the
// user profile directory on Windows), if any.
std::optional<std::string> home_directory();

// Creates one directory, no parents. An existing entry gives the kind
// already_exists. On POSIX the directory is private to the user (0700).
Status create_directory(const std::string& path);

// Creates a directory and any missing parents; an existing directory is fine.
Status create_directories(const std::string& path);

// Creates or truncates a file and writes all bytes to it.
Status write_file(const std::string& path, std::string_view bytes);

Result<std::string> read_file(const std::string& path);

// Whether an entry of any kind exists at `path` (links are not followed).
bool path_exists(const std::string& path);
// Whether `path` is a regular file after following links.
bool is_regular_file(const std::string& path);
bool is_directory(const std::string& path);

// What tells one file system object from every other for as long as it
// exists: its device and inode on POSIX, its volume serial number and
// file id on Windows.
struct FileIdentity {
  std::uint64_t volume = 0;
  std::uint64_t file = 0;
  bool operator==(const FileIdentity&) const = default;
};

// Refuses a directory in which other users could rename or replace what
// this user makes: on POSIX one that group or others may write without the
// sticky bit (permission_denied, saying so, with the path); one that
// cannot be looked at passes, for its use to report. On Windows the
// entries are guarded by their handles instead (see Directory): success.
Status check_entries_protected(const std::string& dir);

// Whether `path` names the directory `identity` now (a link at its end is
// not followed).
bool names_directory(const std::string& path, const FileIdentity& identity);

// An open directory, with everything in it made relative to it, so that a
// link or another directory put in its place, or anywhere on its path,
// after it was opened is never written through. Closed when released.
class Directory {
 public:
  Directory() = default;
  Directory(Directory&& other) noexcept;
  Directory& operator=(Directory&& other) noexcept;
  Directory(const Directory&) = delete;
  Directory& operator=(const Directory&) = delete;
  ~Directory();

  // Creates the directory `path` (its parent must exist; links on the way
  // to the parent are followed) and opens what was created, private to the
  // user on POSIX (0700). An existing entry gives the kind already_exists.
  static Result<Directory> create(const std::string& path);

  // Opens the subdirectory `name`, creating it when missing; an existing
  // directory is fine, a link or any other entry there is refused.
  Result<Directory> make_directory(std::string_view name) const;

  // Puts a new file `name` holding `bytes` here, in place of an existing
  // file of that name: never written through a link, nor into a file that
  // was there (which may be linked from elsewhere).
  Status replace_file(std::string_view name, std::string_view bytes) const;

  FileIdentity identity() const noexcept { return identity_; }

  // Whether `path` names this very directory now.
  bool is_at(const std::string& path) const { return names_directory(path, identity_); }

  bool is_open() const noexcept { return handle_ != invalid; }
  void close() noexcept;

 private:
  static constexpr std::intptr_t invalid = -1;
  Directory(std::intptr_t handle, FileIdentity identity) : handle_(handle), identity_(identity) {}
  std::intptr_t handle_ = invalid;
  FileIdentity identity_;
};

// Removes `path` and everything below it. Links and junctions inside are
// removed themselves, never followed, also when one is put in place of a
// directory while the removal runs; nothing outside the tree is changed.
// Entries left read-only are made writable first. The depth of the tree
// needs neither stack nor more than a few open handles. An error when
// anything is left behind (nothing there to begin with is success).
Status remove_tree_checked(const std::string& path) noexcept;

// The same for the directory known as `root` (a Directory's identity): a
// stranger found at `path` instead (another directory, a link, a file) is
// left alone, and that is an error saying so.
Status remove_tree_checked(const std::string& path, const FileIdentity& root) noexcept;

// The same, ignoring every error.
void remove_tree(const std::string& path) noexcept;

namespace detail {
// Each platform's removal of a tree, of the directory `root` only when
// given; may throw only for want of memory.
Status remove_tree_unguarded(const std::string& path, const FileIdentity* root);
}  // namespace detail

// An open file for writing, closed when released.
class OutputFile {
 public:
  OutputFile() = default;
  OutputFile(OutputFile&& other) noexcept;
  OutputFile& operator=(OutputFile&& other) noexcept;
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  ~OutputFile();

  // Creates the file, or truncates an existing one.
  static Result<OutputFile> create(const std::string& path);

  Status write_all(std::string_view bytes);
  bool is_open() const noexcept { return handle_ != invalid; }

 private:
  friend class Directory;
  static constexpr std::intptr_t invalid = -1;
  explicit OutputFile(std::intptr_t handle) : handle_(handle) {}
  std::intptr_t handle_ = invalid;
};

}  // namespace platform
