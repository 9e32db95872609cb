// POSIX only: removal of a directory tree that may change while it goes.
//
// Everything below the root is reached through directory descriptors,
// never through a path resolved twice: each entry is examined and removed
// by its name in a descriptor of its parent, a directory is opened with
// O_NOFOLLOW and checked against the device and inode it was listed with,
// and modes are changed through the opened descriptor or with
// AT_SYMLINK_NOFOLLOW. The walk keeps its own stack of levels, so a deep
// tree needs no call stack, and at most open_window of their descriptors
// open: a deeper ancestor is opened again through ".." of its child (or,
// when that is no longer its parent, by names from the root), checked
// against its recorded identity.
//
// Every try of a name counts, whatever came of it, and a name tried
// entry_attempts times is left alone; a directory that had to leave
// something behind is given up by its parent rather than entered again.
// So whatever stays, each directory is entered a bounded number of times
// and the work stays in proportion to the size of the tree.

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <new>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/fs.h"

namespace platform {
namespace {

constexpr std::size_t open_window = 8;
// How often a directory that still holds entries after its listed ones
// are gone is listed again (a tool still writing into it, or an entry
// that changed kind between a look and a removal).
constexpr int listing_passes = 16;
// How often one name is tried before it is left alone.
constexpr int entry_attempts = 3;
constexpr int dir_open_flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

template <class Call>
auto retry_eintr(Call call) {
  auto r = call();
  while (r == -1 && errno == EINTR) r = call();
  return r;
}

struct Identity {
  dev_t dev = 0;
  ino_t ino = 0;
  bool operator==(const Identity&) const = default;
};

Identity identity_of(const struct stat& st) noexcept {
  return {st.st_dev, st.st_ino};
}

bool fd_is(int fd, Identity expected) noexcept {
  struct stat st {};
  return ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode) && identity_of(st) == expected;
}

// One directory on the way down: its name in its parent, what it was
// listed as, its descriptor while it is in the window, and the names still
// to be removed from it.
struct Level {
  std::string name;
  Identity id;
  int fd = -1;
  std::vector<std::string> pending;
  std::size_t next = 0;
  int passes = 0;
  // How often each name was tried; one tried entry_attempts times is not
  // taken again from a new listing.
  std::unordered_map<std::string, int> tries;
  // Something in it stays: it cannot go.
  bool left = false;
};

class TreeRemoval {
 public:
  TreeRemoval(std::string root, const FileIdentity* expected)
      : root_(std::move(root)), expected_(expected) {}
  ~TreeRemoval() {
    for (Level& level : levels_) close_fd(level.fd);
  }
  TreeRemoval(const TreeRemoval&) = delete;
  TreeRemoval& operator=(const TreeRemoval&) = delete;

  Status run() {
    struct stat st {};
    if (::lstat(root_.c_str(), &st) != 0) {
      if (errno == ENOENT) return Status::success();
      return last_os_error(root_);
    }
    if (expected_ != nullptr && (!S_ISDIR(st.st_mode) || !is_expected(identity_of(st)))) {
      return stranger();
    }
    if (!S_ISDIR(st.st_mode)) {
      if (::unlink(root_.c_str()) != 0 && errno != ENOENT) return last_os_error(root_);
      return Status::success();
    }
    const Identity root_id = identity_of(st);
    const int fd = open_directory(AT_FDCWD, root_.c_str(), root_id);
    if (fd == -1) return failure();
    levels_.push_back(Level{root_, root_id, fd, {}, 0, 0, {}, false});
    if (!list(levels_.back())) return failure();
    while (!levels_.empty()) {
      if (!step()) return failure();
    }
    if (root_left_) return failure();
    // The root goes by its path: only while that still names the root.
    if (::lstat(root_.c_str(), &st) != 0) return errno == ENOENT ? Status::success() : failure();
    if (!S_ISDIR(st.st_mode) || identity_of(st) != root_id) return stranger();
    // Whatever failed on the way, the tree is whole gone when its root is.
    if (::rmdir(root_.c_str()) == 0 || errno == ENOENT) return Status::success();
    note(errno);
    return failure();
  }

 private:
  static void close_fd(int& fd) noexcept {
    if (fd != -1) ::close(fd);
    fd = -1;
  }

  // The reason given when the removal fails: the last error met.
  void note(int error) noexcept { last_errno_ = error == 0 ? EIO : error; }

  Status failure() const {
    Error error = os_error(last_errno_ == 0 ? EIO : last_errno_, root_);
    error.message = "the tree could not be removed whole: " + error.message;
    return error;
  }

  bool is_expected(Identity id) const noexcept {
    return static_cast<std::uint64_t>(id.dev) == expected_->volume &&
           static_cast<std::uint64_t>(id.ino) == expected_->file;
  }

  Status stranger() const {
    return make_error(ErrorKind::other,
                      "another entry has taken the place of the directory to remove; it was "
                      "left alone",
                      root_);
  }

  // Opens the directory `name` of `parent` without following a link and
  // makes it readable, writable and searchable by its owner. Whatever it
  // opens must be the directory listed as `expected`. -1 when it cannot.
  int open_directory(int parent, const char* name, Identity expected) noexcept {
    int fd = retry_eintr([&] { return ::openat(parent, name, dir_open_flags); });
    if (fd == -1 && errno == EACCES) {
      // Not readable: grant it. AT_SYMLINK_NOFOLLOW changes the entry
      // itself, and refuses when a link has been put in its place.
      struct stat st {};
      if (::fstatat(parent, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode) &&
          identity_of(st) == expected &&
          ::fchmodat(parent, name, (st.st_mode & 07777) | S_IRWXU, AT_SYMLINK_NOFOLLOW) == 0) {
        fd = retry_eintr([&] { return ::openat(parent, name, dir_open_flags); });
      } else {
        errno = EACCES;
      }
    }
    if (fd == -1) {
      note(errno);
      return -1;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISDIR(st.st_mode) || identity_of(st) != expected) {
      // Replaced between the listing and the opening: not what was listed.
      ::close(fd);
      note(ESTALE);
      return -1;
    }
    if ((st.st_mode & S_IRWXU) != S_IRWXU) ::fchmod(fd, (st.st_mode & 07777) | S_IRWXU);
    return fd;
  }

  // Reads the names of the level's directory into its pending list.
  bool list(Level& level) {
    const int copy = retry_eintr([&] { return ::openat(level.fd, ".", dir_open_flags); });
    if (copy == -1) {
      note(errno);
      return false;
    }
    DIR* dir = ::fdopendir(copy);
    if (dir == nullptr) {
      note(errno);
      ::close(copy);
      return false;
    }
    level.pending.clear();
    level.next = 0;
    errno = 0;
    while (dirent* entry = ::readdir(dir)) {
      const std::string_view name = entry->d_name;
      if (name == "." || name == "..") continue;
      if (given_up(level, std::string(name))) {
        level.left = true;
      } else {
        level.pending.emplace_back(name);
      }
      errno = 0;
    }
    const int read_error = errno;
    ::closedir(dir);
    if (read_error != 0) note(read_error);
    return read_error == 0;
  }

  // Makes sure the level at `index` has an open descriptor, opening it
  // again from its child's ".." (the child being open), else by names
  // from the root. False when the directory is no longer where it was.
  bool reopen(std::size_t index) {
    Level& level = levels_[index];
    if (level.fd != -1) return true;
    if (index + 1 < levels_.size() && levels_[index + 1].fd != -1) {
      const int up =
          retry_eintr([&] { return ::openat(levels_[index + 1].fd, "..", dir_open_flags); });
      if (up != -1 && fd_is(up, level.id)) {
        level.fd = up;
        return true;
      }
      if (up != -1) ::close(up);
    }
    // Moved elsewhere: walk down again from the root, two descriptors at a
    // time, each checked against its level's identity.
    int fd = retry_eintr([&] { return ::open(root_.c_str(), dir_open_flags); });
    if (fd == -1 || !fd_is(fd, levels_[0].id)) {
      if (fd != -1) ::close(fd);
      note(ESTALE);
      return false;
    }
    for (std::size_t i = 1; i <= index; ++i) {
      const int child =
          retry_eintr([&] { return ::openat(fd, levels_[i].name.c_str(), dir_open_flags); });
      ::close(fd);
      fd = child;
      if (fd == -1 || !fd_is(fd, levels_[i].id)) {
        if (fd != -1) ::close(fd);
        note(ESTALE);
        return false;
      }
    }
    level.fd = fd;
    return true;
  }

  // Keeps at most open_window descriptors: the open ones are always the
  // deepest levels.
  void trim_window() noexcept {
    if (levels_.size() <= open_window) return;
    close_fd(levels_[levels_.size() - open_window - 1].fd);
  }

  static bool given_up(const Level& level, const std::string& name) {
    const auto it = level.tries.find(name);
    return it != level.tries.end() && it->second >= entry_attempts;
  }

  // `name` stays, whatever a new listing shows: not tried again, and its
  // directory cannot go either.
  void give_up(Level& level, const std::string& name, int error) {
    note(error);
    level.tries[name] = entry_attempts;
    level.left = true;
  }

  // Removes `name` of the level if it is no directory: a file, a link of
  // any kind, anything else. True when it was one of those.
  static bool unlink_non_directory(int parent, const char* name, int& error) noexcept {
    struct stat st {};
    if (::fstatat(parent, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
      error = errno == ENOENT ? 0 : errno;
      return true;
    }
    if (S_ISDIR(st.st_mode)) return false;
    error = ::unlinkat(parent, name, 0) == 0 || errno == ENOENT ? 0 : errno;
    return true;
  }

  // One unit of work on the deepest level: remove or descend into its next
  // entry, or, when it has none left, remove it from its parent.
  bool step() {
    Level& level = levels_.back();
    if (level.next < level.pending.size()) {
      const std::string name = level.pending[level.next++];
      ++level.tries[name];
      struct stat st {};
      if (::fstatat(level.fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno != ENOENT) note(errno);
        return true;
      }
      if (!S_ISDIR(st.st_mode)) {
        if (::unlinkat(level.fd, name.c_str(), 0) != 0 && errno != ENOENT) {
          note(errno);
        }
        return true;
      }
      if (st.st_dev != levels_[0].id.dev) {
        // Another file system mounted here: not ours to empty.
        give_up(level, name, EXDEV);
        return true;
      }
      const int child = open_directory(level.fd, name.c_str(), identity_of(st));
      if (child == -1) {
        // A link or file swapped in since: remove it itself.
        int error = 0;
        if (unlink_non_directory(level.fd, name.c_str(), error) && error != 0) note(error);
        return true;
      }
      Level next{name, identity_of(st), child, {}, 0, 0, {}, false};
      levels_.push_back(std::move(next));
      trim_window();
      if (!list(levels_.back())) {
        // Unreadable: leave it and go on with the rest.
        const int error = last_errno_;
        close_fd(levels_.back().fd);
        levels_.pop_back();
        if (!reopen(levels_.size() - 1)) return false;
        give_up(levels_.back(), name, error);
      }
      return true;
    }
    // All listed entries are done; new ones may have come meanwhile.
    if (level.passes < listing_passes) {
      ++level.passes;
      if (!list(level)) {
        if (levels_.size() == 1) return false;
        level.left = true;
      }
      if (!level.pending.empty()) return true;
    }
    if (levels_.size() == 1) {
      root_left_ = level.left;
      close_fd(level.fd);
      levels_.pop_back();
      return true;
    }
    const std::size_t parent_index = levels_.size() - 2;
    if (!reopen(parent_index)) return false;
    const std::string name = std::move(level.name);
    const bool left = level.left;
    close_fd(level.fd);
    levels_.pop_back();
    Level& parent = levels_.back();
    if (left) {
      // What stays below makes this directory stay: it is not entered
      // again on the parent's next listing.
      give_up(parent, name, last_errno_);
      return true;
    }
    if (::unlinkat(parent.fd, name.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT) {
      int error = errno;
      // Filled again meanwhile: the parent's next listing meets it again,
      // while the name has tries left.
      if (error == ENOTEMPTY || error == EEXIST) {
        note(error);
        return true;
      }
      // A link or file put where the directory was: it goes itself; the
      // emptied directory, moved elsewhere, is met when its new parent is
      // listed again.
      if (error == ENOTDIR && unlink_non_directory(parent.fd, name.c_str(), error) && error == 0) {
        return true;
      }
      note(error);
    }
    return true;
  }

  std::string root_;
  const FileIdentity* expected_;
  std::vector<Level> levels_;
  bool root_left_ = false;
  int last_errno_ = 0;
};

}  // namespace

namespace detail {

Status remove_tree_unguarded(const std::string& path, const FileIdentity* root) {
  TreeRemoval removal(path, root);
  return removal.run();
}

}  // namespace detail

}  // namespace platform
