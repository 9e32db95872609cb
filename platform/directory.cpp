// What both platforms' open directories share: moving one hands its
// handle over, and the last owner closes it.
#include <utility>

#include "platform/fs.h"

namespace platform {

Directory::Directory(Directory&& other) noexcept
    : handle_(std::exchange(other.handle_, invalid)), identity_(other.identity_) {}

Directory& Directory::operator=(Directory&& other) noexcept {
  if (this != &other) {
    close();
    handle_ = std::exchange(other.handle_, invalid);
    identity_ = other.identity_;
  }
  return *this;
}

Directory::~Directory() {
  close();
}

}  // namespace platform
