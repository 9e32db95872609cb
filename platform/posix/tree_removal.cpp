// POSIX only: removal of a directory tree that may change while it goes.
//
// Everything below the root is reached through directory descriptors,
// never through a path resolved twice: each entry is removed by its name
// in a descriptor of its parent (unlinkat without AT_REMOVEDIR neither
// takes a directory nor follows a link), a directory is opened with
// O_DIRECTORY | O_NOFOLLOW and known from then on by the device and inode
// of the descriptor, and modes are changed through the opened descriptor
// or with AT_SYMLINK_NOFOLLOW. A directory is listed through its own
// descriptor, once: the removal of an emptied directory says whether
// something came meanwhile, and only then is it listed again. The walk
// keeps its own stack of levels, so a deep tree needs no call stack, and
// at most open_window of their descriptors open: a deeper ancestor is
// opened again through ".." of its child (or, when that is no longer its
// parent, by names from the root), checked against its recorded identity.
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
#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/fs.h"
#include "platform/posix/retry.h"
#include "platform/tree_removal_stats.h"

namespace platform {
namespace {

constexpr std::size_t open_window = 8;
// How often a directory that still holds entries after its listed ones
// are gone (its removal says so) is listed again (a tool still writing into it, or an entry
// that changed kind between a look and a removal).
constexpr int listing_passes = 16;
// How often one name is tried before it is left alone.
constexpr int entry_attempts = 3;
// Bytes of names read by one listing call.
constexpr std::size_t listing_buffer = 16384;
constexpr int dir_open_flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

using posix::retry_eintr;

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

// A name listed in a directory, with the kind the listing gave it (which
// may be stale by the time the name is tried, or unknown).
struct Listed {
  std::string name;
  unsigned char type = DT_UNKNOWN;
};

// One directory on the way down: its name in its parent, the identity of
// the directory opened there, its descriptor while it is in the window,
// and the names still to be removed from it.
struct Level {
  // A directory just opened, before its first listing.
  Level(std::string opened_name, Identity opened_id, int opened_fd)
      : name(std::move(opened_name)), id(opened_id), fd(opened_fd) {}

  std::string name;
  Identity id;
  int fd = -1;
  std::vector<Listed> pending;
  std::size_t next = 0;
  int passes = 0;
  // Listed once already: a new listing starts again from the top.
  bool listed = false;
  // How often each name was tried; one tried entry_attempts times is not
  // taken again from a new listing.
  std::unordered_map<std::string, int> tries;
  // Something in it stays: it cannot go.
  bool left = false;
};

// What came of removing an emptied directory.
enum class Emptied { gone, refilled, failed };

// How a level that is done with ends: its directory gone, or staying.
enum class LevelEnd { gone, stays };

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
    // The root is opened as the directory it must be, without following a
    // link, and known by what the descriptor is.
    int fd = retry_eintr([&] { return ::open(root_.c_str(), dir_open_flags); });
    if (fd == -1) {
      const int error = errno;
      if (error == ENOENT) return Status::success();
      if (error == ENOTDIR || error == ELOOP) {
        // A file or a link: it goes itself, unless a directory was meant.
        if (expected_ != nullptr) {
          // Or a path that leads nowhere: that is said as it is.
          struct stat st {};
          if (::lstat(root_.c_str(), &st) != 0) {
            return errno == ENOENT ? Status::success() : last_os_error(root_);
          }
          return stranger();
        }
        if (::unlink(root_.c_str()) != 0 && errno != ENOENT) return last_os_error(root_);
        return Status::success();
      }
      if (error != EACCES) return os_error(error, root_);
      struct stat st {};
      if (::lstat(root_.c_str(), &st) != 0) {
        return errno == ENOENT ? Status::success() : last_os_error(root_);
      }
      if (expected_ != nullptr && (!S_ISDIR(st.st_mode) || !is_expected(identity_of(st)))) {
        return stranger();
      }
      fd = open_unreadable(AT_FDCWD, root_.c_str(), st);
      if (fd == -1 && vanished_) return Status::success();  // gone meanwhile
      if (fd == -1) return failure();
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
      note(errno);
      ::close(fd);
      return failure();
    }
    if (expected_ != nullptr && !is_expected(identity_of(st))) {
      ::close(fd);
      return stranger();
    }
    grant_owner(fd, st);
    levels_.emplace_back(root_, identity_of(st), fd);
    if (!list(levels_.back())) return failure();
    while (!levels_.empty()) {
      if (!step()) return failure();
    }
    if (stranger_at_root_) return stranger();
    return root_gone_ ? Status::success() : failure();
  }

 private:
  static void close_fd(int& fd) noexcept {
    if (fd != -1) ::close(fd);
    fd = -1;
  }

  // Out of descriptors (the process's limit is low, and the checks still
  // running hold theirs): closes the highest ancestor still open, which is
  // opened again when the removal climbs back to it. False when nothing
  // but the deepest level is open.
  bool free_a_descriptor() noexcept {
    for (std::size_t i = 0; i + 1 < levels_.size(); ++i) {
      if (levels_[i].fd != -1) {
        close_fd(levels_[i].fd);
        return true;
      }
    }
    return false;
  }

  // An open that gives up descriptors of ancestors while the process has
  // none to spare, so that a low limit narrows the window of open levels
  // instead of making an entry stay.
  template <class Open>
  int open_with_room(Open open) noexcept {
    for (;;) {
      const int fd = retry_eintr(open);
      if (fd != -1 || (errno != EMFILE && errno != ENFILE) || !free_a_descriptor()) return fd;
    }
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

  // An opened directory is made readable, writable and searchable by its
  // owner, through its descriptor, when it is not already.
  static void grant_owner(int fd, const struct stat& st) noexcept {
    if ((st.st_mode & S_IRWXU) != S_IRWXU) ::fchmod(fd, (st.st_mode & 07777) | S_IRWXU);
  }

  // Opens the directory `name` of `parent` that its owner may not read,
  // seen as `seen` by a look that did not follow a link: it is granted
  // first (AT_SYMLINK_NOFOLLOW changes the entry itself, and refuses when a
  // link has been put in its place), and what opens must be what was
  // seen. -1 when it cannot.
  int open_unreadable(int parent, const char* name, const struct stat& seen) noexcept {
    if (!S_ISDIR(seen.st_mode) ||
        ::fchmodat(parent, name, (seen.st_mode & 07777) | S_IRWXU, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno == ENOENT) return vanished();
      note(EACCES);
      return -1;
    }
    const int fd = open_with_room([&] { return ::openat(parent, name, dir_open_flags); });
    if (fd == -1) {
      if (errno == ENOENT) return vanished();
      note(errno);
      return -1;
    }
    if (!fd_is(fd, identity_of(seen))) {
      // Replaced between the look and the opening: not what was granted.
      ::close(fd);
      note(ESTALE);
      return -1;
    }
    return fd;
  }

  // The name went between the listing and the opening (renamed away, maybe
  // only for a moment): not a try of it. A later listing shows whatever is
  // there then, and listings are bounded per directory.
  int vanished() noexcept {
    vanished_ = true;
    return -1;
  }

  // Reads the names of the level's directory into its pending list,
  // through the level's own descriptor: one listing costs no descriptor
  // of its own, and a new one starts again from the top.
  bool list(Level& level) {
    detail::count_tree_listing();
    level.pending.clear();
    level.next = 0;
    if (level.listed && ::lseek(level.fd, 0, SEEK_SET) == -1) {
      note(errno);
      return false;
    }
    level.listed = true;
    const auto take = [&](std::string_view name, unsigned char type) {
      if (name == "." || name == "..") return;
      std::string entry(name);
      if (given_up(level, entry)) {
        level.left = true;
      } else {
        level.pending.push_back(Listed{std::move(entry), type});
      }
    };
#if defined(__linux__)
    if (buffer_.empty()) buffer_.resize(listing_buffer);
    for (;;) {
      const ssize_t n =
          retry_eintr([&] { return ::getdents64(level.fd, buffer_.data(), buffer_.size()); });
      if (n == -1) {
        note(errno);
        return false;
      }
      if (n == 0) return true;
      // Each record read field by field: the buffer is bytes, not records.
      for (std::size_t at = 0; at < static_cast<std::size_t>(n);) {
        const char* const record = buffer_.data() + at;
        unsigned short length = 0;
        unsigned char type = DT_UNKNOWN;
        std::memcpy(&length, record + offsetof(struct dirent64, d_reclen), sizeof length);
        std::memcpy(&type, record + offsetof(struct dirent64, d_type), sizeof type);
        if (length == 0) break;
        at += length;
        take(std::string_view(record + offsetof(struct dirent64, d_name)), type);
      }
    }
#else
    // A stream of its own over a second descriptor, which the stream closes.
    const int copy = open_with_room([&] { return ::openat(level.fd, ".", dir_open_flags); });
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
    errno = 0;
    while (dirent* entry = ::readdir(dir)) {
      take(entry->d_name, entry->d_type);
      errno = 0;
    }
    const int read_error = errno;
    ::closedir(dir);
    if (read_error != 0) note(read_error);
    return read_error == 0;
#endif
  }

  // Makes sure the level at `index` has an open descriptor, opening it
  // again from its child's ".." (the child being open), else by names
  // from the root. False when the directory is no longer where it was.
  bool reopen(std::size_t index) {
    Level& level = levels_[index];
    if (level.fd != -1) return true;
    if (index + 1 < levels_.size() && levels_[index + 1].fd != -1) {
      const int up =
          open_with_room([&] { return ::openat(levels_[index + 1].fd, "..", dir_open_flags); });
      if (up != -1 && fd_is(up, level.id)) {
        level.fd = up;
        // A fresh descriptor: a new listing of it starts at the top anyway.
        return true;
      }
      if (up != -1) ::close(up);
    }
    // Moved elsewhere: walk down again from the root, two descriptors at a
    // time, each checked against its level's identity.
    int fd = open_with_room([&] { return ::open(root_.c_str(), dir_open_flags); });
    if (fd == -1 || !fd_is(fd, levels_[0].id)) {
      if (fd != -1) ::close(fd);
      note(ESTALE);
      return false;
    }
    for (std::size_t i = 1; i <= index; ++i) {
      const int child =
          open_with_room([&] { return ::openat(fd, levels_[i].name.c_str(), dir_open_flags); });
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

  // `name` was not there to try (see vanished): its try does not count.
  static bool untried(Level& level, const std::string& name) {
    const auto it = level.tries.find(name);
    if (it != level.tries.end() && it->second > 0) --it->second;
    return true;
  }

  // Enters the directory `name` of the deepest level: opened without
  // following a link, known from then on by what the descriptor is. A
  // link or file found there instead goes itself.
  bool enter(const std::string& name) {
    Level& level = levels_.back();
    int child = open_with_room([&] { return ::openat(level.fd, name.c_str(), dir_open_flags); });
    if (child == -1) {
      const int error = errno;
      if (error == ENOENT) return untried(level, name);
      if (error == ENOTDIR || error == ELOOP) {
        // A link or file swapped in since the listing, or listed without
        // a kind.
        if (::unlinkat(level.fd, name.c_str(), 0) != 0 && errno != ENOENT) note(errno);
        return true;
      }
      if (error != EACCES) {
        note(error);
        return true;
      }
      struct stat seen {};
      if (::fstatat(level.fd, name.c_str(), &seen, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT) return untried(level, name);
        note(errno);
        return true;
      }
      if (!S_ISDIR(seen.st_mode)) {
        if (::unlinkat(level.fd, name.c_str(), 0) != 0 && errno != ENOENT) note(errno);
        return true;
      }
      if (seen.st_dev != levels_[0].id.dev) {
        give_up(level, name, EXDEV);
        return true;
      }
      vanished_ = false;
      child = open_unreadable(level.fd, name.c_str(), seen);
      if (child == -1) return vanished_ ? untried(level, name) : true;
    }
    struct stat st {};
    if (::fstat(child, &st) != 0) {
      note(errno);
      ::close(child);
      return true;
    }
    if (st.st_dev != levels_[0].id.dev) {
      // Another file system mounted here: not ours to empty.
      ::close(child);
      give_up(level, name, EXDEV);
      return true;
    }
    grant_owner(child, st);
    levels_.emplace_back(name, identity_of(st), child);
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

  // Removes the deepest level's directory, its listed entries gone: from
  // its parent by name, the root by its path while that still names it.
  Emptied remove_emptied() {
    Level& level = levels_.back();
    if (levels_.size() == 1) {
      struct stat st {};
      if (::lstat(root_.c_str(), &st) != 0) {
        if (errno == ENOENT) return Emptied::gone;
        note(errno);
        return Emptied::failed;
      }
      if (!S_ISDIR(st.st_mode) || identity_of(st) != level.id) {
        stranger_at_root_ = true;
        return Emptied::failed;
      }
      if (::rmdir(root_.c_str()) == 0 || errno == ENOENT) return Emptied::gone;
    } else {
      if (!reopen(levels_.size() - 2)) return Emptied::failed;
      const int parent = levels_[levels_.size() - 2].fd;
      if (::unlinkat(parent, level.name.c_str(), AT_REMOVEDIR) == 0 || errno == ENOENT) {
        return Emptied::gone;
      }
      if (errno == ENOTDIR) {
        // A link or file put where the directory was: it goes itself; the
        // emptied directory, moved elsewhere, is met when its new parent
        // is listed again.
        const int error =
            ::unlinkat(parent, level.name.c_str(), 0) == 0 || errno == ENOENT ? 0 : errno;
        if (error == 0) return Emptied::gone;
        note(error);
        return Emptied::failed;
      }
    }
    const int error = errno;
    // Filled again meanwhile (a tool still writing), or an entry stayed
    // whose own error tells why: listed again while it has passes left.
    if (error == ENOTEMPTY || error == EEXIST) return Emptied::refilled;
    note(error);
    return Emptied::failed;
  }

  // One unit of work on the deepest level: remove or descend into its next
  // entry, or, when it has none left, remove it.
  bool step() {
    Level& level = levels_.back();
    if (level.next < level.pending.size()) {
      Listed& entry = level.pending[level.next++];
      const std::string name = std::move(entry.name);
      ++level.tries[name];
      detail::count_tree_entry();
      if (entry.type == DT_DIR) return enter(name);
      // Not listed as a directory: it goes by name. unlinkat without
      // AT_REMOVEDIR never takes a directory nor follows a link.
      if (::unlinkat(level.fd, name.c_str(), 0) == 0 || errno == ENOENT) return true;
      // A directory after all (listed without a kind, or swapped in), or
      // one that may not go: the opening tells, and a file that may not go
      // is tried by name once more, which gives the reason.
      if (errno == EISDIR || errno == EPERM) return enter(name);
      note(errno);
      return true;
    }
    // All listed entries are done; new ones may have come meanwhile, which
    // the removal of the directory tells.
    if (!level.left) {
      switch (remove_emptied()) {
        case Emptied::gone:
          finish_level(LevelEnd::gone);
          return true;
        case Emptied::refilled:
          if (level.passes < listing_passes) {
            ++level.passes;
            if (!list(level)) {
              if (levels_.size() == 1) return false;
              level.left = true;
            }
            return true;
          }
          note(ENOTEMPTY);
          break;
        case Emptied::failed:
          if (stranger_at_root_) {
            finish_level(LevelEnd::stays);
            return true;
          }
          break;
      }
    }
    if (levels_.size() > 1 && !reopen(levels_.size() - 2)) return false;
    finish_level(LevelEnd::stays);
    return true;
  }

  // The deepest level is done with: gone, or staying. A directory that
  // had to leave something behind makes its parent stay too; one that
  // could not go for another reason (filled again) is met on the parent's
  // next listing, while its name has tries left.
  void finish_level(LevelEnd end) {
    const bool stays = end == LevelEnd::stays;
    Level& level = levels_.back();
    const std::string name = std::move(level.name);
    const bool left = level.left;
    close_fd(level.fd);
    levels_.pop_back();
    if (levels_.empty()) {
      root_gone_ = !stays;
      return;
    }
    if (stays && left) give_up(levels_.back(), name, last_errno_);
  }

  std::string root_;
  const FileIdentity* expected_;
  std::vector<Level> levels_;
  // The listing's buffer, on the heap: a removal needs no stack to speak of.
  std::vector<char> buffer_;
  bool root_gone_ = false;
  bool stranger_at_root_ = false;
  bool vanished_ = false;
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
