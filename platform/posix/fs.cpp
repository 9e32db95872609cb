// POSIX only: files, directories and the temporary directory.

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/fs.h"

namespace platform {
namespace {

// Retries a call that the system interrupted before it did anything.
template <class Call>
auto retry_eintr(Call call) {
  auto r = call();
  while (r == -1 && errno == EINTR) r = call();
  return r;
}

int to_fd(std::intptr_t handle) noexcept {
  return static_cast<int>(handle);
}

constexpr int dir_open_flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// Opens the directory `name` in `parent` (AT_FDCWD for a plain path)
// without following a link, and makes it readable, writable and
// searchable by its owner so that its entries can be removed. -1 when it
// cannot be opened.
int open_dir_for_removal(int parent, const char* name) noexcept {
  int fd = retry_eintr([&] { return ::openat(parent, name, dir_open_flags); });
  if (fd == -1 && errno == EACCES) {
    // Without read or search permission it cannot be opened at all: grant
    // it, after making sure that what we change is the directory itself
    // and not the target of a link.
    struct stat st {};
    if (::fstatat(parent, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode) &&
        ::fchmodat(parent, name, st.st_mode | S_IRWXU, 0) == 0) {
      fd = retry_eintr([&] { return ::openat(parent, name, dir_open_flags); });
    }
  }
  if (fd == -1) return -1;
  struct stat st {};
  if (::fstat(fd, &st) == 0 && (st.st_mode & S_IRWXU) != S_IRWXU) {
    ::fchmod(fd, (st.st_mode & 07777) | S_IRWXU);
  }
  return fd;
}

// Removes every entry of the open directory `fd`, then closes it.
void remove_contents(int fd) noexcept {
  DIR* dir = ::fdopendir(fd);
  if (dir == nullptr) {
    ::close(fd);
    return;
  }
  // Collect the names first: removing entries while the stream is being
  // read may make it skip some.
  std::vector<std::string> names;
  try {
    while (dirent* entry = ::readdir(dir)) {
      const std::string_view name = entry->d_name;
      if (name == "." || name == "..") continue;
      names.emplace_back(name);
    }
  } catch (...) {
    // Out of memory: remove what was listed.
  }
  for (const std::string& name : names) {
    struct stat st {};
    if (::fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      const int child = open_dir_for_removal(fd, name.c_str());
      if (child != -1) remove_contents(child);
      ::unlinkat(fd, name.c_str(), AT_REMOVEDIR);
    } else {
      ::unlinkat(fd, name.c_str(), 0);
    }
  }
  ::closedir(dir);
}

Status make_directory(const std::string& path, mode_t mode) {
  if (::mkdir(path.c_str(), mode) != 0) return last_os_error(path);
  return Status::success();
}

}  // namespace

Result<std::string> temp_directory() {
  const char* dir = std::getenv("TMPDIR");
  if (dir != nullptr && *dir != '\0') return std::string(dir);
  return std::string("/tmp");
}

Result<std::string> current_directory() {
  std::string buffer(256, '\0');
  for (;;) {
    if (::getcwd(buffer.data(), buffer.size()) != nullptr) {
      buffer.resize(std::char_traits<char>::length(buffer.c_str()));
      return buffer;
    }
    if (errno != ERANGE) return last_os_error();
    buffer.resize(buffer.size() * 2);
  }
}

std::optional<std::string> home_directory() {
  const char* home = std::getenv("HOME");
  if (home == nullptr) return std::nullopt;
  return std::string(home);
}

Status create_directory(const std::string& path) {
  return make_directory(path, S_IRWXU);
}

Status create_directories(const std::string& path) {
  if (path.empty() || is_directory(path)) return Status::success();
  const std::string parent(parent_path(path));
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

void remove_tree(const std::string& path) noexcept {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return;
  if (!S_ISDIR(st.st_mode)) {
    ::unlink(path.c_str());
    return;
  }
  const int fd = open_dir_for_removal(AT_FDCWD, path.c_str());
  if (fd != -1) remove_contents(fd);
  ::rmdir(path.c_str());
}

OutputFile::OutputFile(OutputFile&& other) noexcept
    : handle_(std::exchange(other.handle_, invalid)) {}

OutputFile& OutputFile::operator=(OutputFile&& other) noexcept {
  if (this != &other) {
    if (handle_ != invalid) ::close(to_fd(handle_));
    handle_ = std::exchange(other.handle_, invalid);
  }
  return *this;
}

OutputFile::~OutputFile() {
  if (handle_ != invalid) ::close(to_fd(handle_));
}

Result<OutputFile> OutputFile::create(const std::string& path) {
  const int fd = retry_eintr(
      [&] { return ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666); });
  if (fd == -1) return last_os_error(path);
  return OutputFile(fd);
}

Status OutputFile::write_all(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n =
        retry_eintr([&] { return ::write(to_fd(handle_), bytes.data(), bytes.size()); });
    if (n < 0) return last_os_error();
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return Status::success();
}

}  // namespace platform
