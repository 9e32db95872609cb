// POSIX only: files, directories and the temporary directory.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/fs.h"
#include "platform/posix/retry.h"
#include "platform/write_loop.h"

namespace platform {
namespace {

using posix::retry_eintr;

int to_fd(std::intptr_t handle) noexcept {
  return static_cast<int>(handle);
}

Status make_directory(const std::string& path, mode_t mode) {
  if (::mkdir(path.c_str(), mode) != 0) return last_os_error(path);
  return Status::success();
}

}  // namespace

Result<std::string> temp_directory() {
  const char* dir = std::getenv("TMPDIR");
  // An empty TMPDIR counts as unset and gives "/tmp".
  if (dir != nullptr && *dir != '\0') return std::string(dir);
  return std::string("/tmp");
}

Result<std::string> current_directory() {
  std::string buffer(256, '\0');
  for (;;) {
    if (::getcwd(buffer.data(), buffer.size()) != nullptr) {
      // Cuts the buffer at the terminator getcwd wrote; otherwise the string would carry the
      // unused zero bytes behind the path.
      buffer.resize(std::char_traits<char>::length(buffer.c_str()));
      return buffer;
    }
    if (errno != ERANGE) return last_os_error();
    // ERANGE means the path did not fit, so the next try has twice the room: 256, 512, 1024 and so
    // on. Other errors end the loop.
    buffer.resize(buffer.size() * 2);
  }
}

std::optional<std::string> home_directory() {
  const char* home = std::getenv("HOME");
  if (home == nullptr) return std::nullopt;
  return std::string(home);
}

Status create_directory(const std::string& path) {
  // Mode 0700 keeps other users out. Unlike create_directories, this fails when the path already
  // exists or its parent is missing.
  return make_directory(path, S_IRWXU);
}

Status create_directories(const std::string& path) {
  if (path.empty() || is_directory(path)) return Status::success();
  const std::string parent(parent_path(path));
  // Parents come first: for "a/b/c" with only "a" present, the recursion makes "a/b" and then
  // "a/b/c". It ends at an existing directory or where parent_path gives nothing, as for "a" or
  // "/".
  if (!parent.empty() && parent != path) {
    Status made = create_directories(parent);
    if (!made.ok()) return made;
  }
  Status made = make_directory(path, S_IRWXU | S_IRWXG | S_IRWXO);
  // Another process may have made it in the meantime, which is fine.
  if (!made.ok() && made.error().kind == ErrorKind::already_exists && is_directory(path)) {
    return Status::success();
  }
  return made;
}

Status write_file(const std::string& path, std::string_view bytes) {
  Result<OutputFile> file = OutputFile::create(path);
  if (!file.ok()) return std::move(file).error();
  Status written = file->write_all(bytes);
  // The error from write_all names no file, so the path is added here.
  if (!written.ok()) return std::move(written).error().with_path(path);
  return Status::success();
}

Result<std::string> read_file(const std::string& path) {
  const int fd = retry_eintr([&] { return ::open(path.c_str(), O_RDONLY | O_CLOEXEC); });
  if (fd == -1) return last_os_error(path);
  std::string out;
  char buffer[16384];
  for (;;) {
    const ssize_t n = retry_eintr([&] { return ::read(fd, buffer, sizeof buffer); });
    if (n == 0) break;
    if (n < 0) {
      // The error is built before close, which may overwrite errno.
      Error error = last_os_error(path);
      ::close(fd);
      return error;
    }
    out.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return out;
}

bool path_exists(const std::string& path) {
  struct stat st {};
  // lstat looks at a link itself, so a dangling link exists here, while is_regular_file and
  // is_directory follow links and answer false for it.
  return ::lstat(path.c_str(), &st) == 0;
}

bool is_regular_file(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool is_directory(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

Status check_entries_protected(const std::string& dir) {
  struct stat st {};
  // One that cannot be looked at is for the creation in it to report.
  if (::stat(dir.c_str(), &st) != 0) return Status::success();
  // Mode 0755 passes because only the owner can write, and 1777 passes because the sticky bit
  // stops users from renaming or deleting entries of others. Modes 0775 and 0777 are refused.
  if ((st.st_mode & (S_IWGRP | S_IWOTH)) == 0 || (st.st_mode & S_ISVTX) != 0) {
    return Status::success();
  }
  return make_error(ErrorKind::permission_denied,
                    "other users can write to this directory and it has no sticky bit, so they "
                    "could replace what is made in it; refusing to use it",
                    dir);
}

void Directory::close() noexcept {
  if (handle_ != invalid) ::close(to_fd(handle_));
  // Marking the handle invalid makes a second close do nothing, instead of closing a descriptor
  // number that may be in use again.
  handle_ = invalid;
}

namespace {

// With O_NOFOLLOW a link as the last component fails to open, and O_DIRECTORY refuses anything
// that is not a directory.
constexpr int directory_flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

FileIdentity identity_of(const struct stat& st) noexcept {
  // Device and inode belong together: an inode number is unique only within its file system.
  return {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

// Where the directory to open comes from. One just made by this user
// (`just_made`) must be that user's, of mode 0700, as mkdir left it:
// anything else was swapped in. One that may have been there before
// (`maybe_found`) is taken as it is.
enum class Origin { just_made, maybe_found };

// Opens the directory `name` of `parent` without following a link.
Result<std::pair<int, FileIdentity>> open_at(int parent, const char* name, const char* shown,
                                             Origin origin) {
  const int fd = retry_eintr([&] { return ::openat(parent, name, directory_flags); });
  if (fd == -1) return last_os_error(shown);
  struct stat st {};
  // Asks the open descriptor, not the name, so the checks and the identity concern the very
  // directory that is returned, whatever happens to the name meanwhile.
  if (::fstat(fd, &st) != 0) {
    Error error = last_os_error(shown);
    ::close(fd);
    return error;
  }
  if (origin == Origin::just_made &&
      (st.st_uid != ::geteuid() || (st.st_mode & 07777) != S_IRWXU)) {
    ::close(fd);
    return make_error(ErrorKind::permission_denied,
                      "the directory just made was replaced by another one", shown);
  }
  return std::pair<int, FileIdentity>(fd, identity_of(st));
}

}  // namespace

Result<Directory> Directory::create(const std::string& path) {
  const std::string parent(parent_path(path));
  const std::string name(file_name(path));
  // The parent is opened once, and making, opening and removing the entry all go through this
  // descriptor, so renaming the parent in between cannot lead the steps to different places. A
  // bare name such as "x" has an empty parent and uses the current directory.
  const int base = retry_eintr([&] {
    return ::open(parent.empty() ? "." : parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  });
  if (base == -1) return last_os_error(path);
  // An existing entry is an error here, unlike in make_directory; only so may open_at treat the
  // directory as just made.
  if (::mkdirat(base, name.c_str(), S_IRWXU) != 0) {
    Error error = last_os_error(path);
    ::close(base);
    return error;
  }
  Result<std::pair<int, FileIdentity>> opened =
      open_at(base, name.c_str(), path.c_str(), Origin::just_made);
  // open_at reports a swapped directory as permission_denied. What stands under the name then was
  // not made here, so it is left in place.
  if (!opened.ok()) {
    // Out of descriptors, say: what was made here goes again, if it is
    // still the empty directory it was.
    if (opened.error().kind != ErrorKind::permission_denied) {
      (void)::unlinkat(base, name.c_str(), AT_REMOVEDIR);
    }
    ::close(base);
    return std::move(opened).error();
  }
  ::close(base);
  // The descriptor now belongs to the returned Directory.
  return Directory(opened->first, opened->second);
}

Result<Directory> Directory::make_directory(std::string_view name) const {
  const std::string entry(name);
  // An entry that already exists is left for open_at to judge: a directory is opened whatever its
  // owner or mode, while a file or a link fails.
  if (::mkdirat(to_fd(handle_), entry.c_str(), S_IRWXU | S_IRWXG | S_IRWXO) != 0 &&
      errno != EEXIST) {
    return last_os_error(entry);
  }
  Result<std::pair<int, FileIdentity>> opened =
      open_at(to_fd(handle_), entry.c_str(), entry.c_str(), Origin::maybe_found);
  if (!opened.ok()) return std::move(opened).error();
  return Directory(opened->first, opened->second);
}

Status Directory::replace_file(std::string_view name, std::string_view bytes) const {
  const std::string entry(name);
  // O_EXCL lets the open succeed only when it creates the file, so the bytes never go into an
  // existing file or through a link under that name.
  constexpr int flags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
  int fd = retry_eintr([&] { return ::openat(to_fd(handle_), entry.c_str(), flags, 0666); });
  if (fd == -1 && errno == EEXIST) {
    // What is there goes (a directory stays, and the creation then fails).
    if (::unlinkat(to_fd(handle_), entry.c_str(), 0) != 0 && errno != ENOENT) {
      return last_os_error(entry);
    }
    // Tried again only once: if another process takes the name after the unlink, EEXIST is
    // returned instead of looping.
    fd = retry_eintr([&] { return ::openat(to_fd(handle_), entry.c_str(), flags, 0666); });
  }
  if (fd == -1) return last_os_error(entry);
  // From here the OutputFile owns the descriptor and closes it on either return.
  OutputFile file(fd);
  Status written = file.write_all(bytes);
  if (!written.ok()) return std::move(written).error().with_path(entry);
  return Status::success();
}

bool names_directory(const std::string& path, const FileIdentity& identity) {
  struct stat st {};
  // lstat keeps a link to the directory from passing as the directory itself.
  return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && identity_of(st) == identity;
}

OutputFile::OutputFile(OutputFile&& other) noexcept
    : handle_(std::exchange(other.handle_, invalid)) {}

OutputFile& OutputFile::operator=(OutputFile&& other) noexcept {
  if (this != &other) {
    // The descriptor held so far is closed before it is replaced, or it would leak. The
    // self-assignment check keeps this from closing the one that is to be kept.
    if (handle_ != invalid) ::close(to_fd(handle_));
    handle_ = std::exchange(other.handle_, invalid);
  }
  return *this;
}

OutputFile::~OutputFile() {
  if (handle_ != invalid) ::close(to_fd(handle_));
}

Result<OutputFile> OutputFile::create(const std::string& path) {
  // Unlike replace_file, this follows a link and empties an existing file in place, which keeps
  // its mode; 0666 less the umask applies to new files only.
  const int fd = retry_eintr(
      [&] { return ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666); });
  if (fd == -1) return last_os_error(path);
  return OutputFile(fd);
}

Status OutputFile::write_all(std::string_view bytes) {
  // Each call of the lambda makes one write and returns how many bytes it took, which may be fewer
  // than were offered.
  return detail::write_in_pieces(bytes, [this](std::string_view rest) -> Result<std::size_t> {
    const ssize_t n =
        retry_eintr([&] { return ::write(to_fd(handle_), rest.data(), rest.size()); });
    if (n < 0) return last_os_error();
    return static_cast<std::size_t>(n);
  });
}

}  // namespace platform
