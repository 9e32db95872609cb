// What both platforms' tree removals share: the guard against running out
// of memory and the form that ignores every error.
#include <string>
#include <utility>

#include "platform/error.h"
#include "platform/fs.h"

namespace platform {

namespace {

Status guarded(const std::string& path, const FileIdentity* root) noexcept {
  try {
    return detail::remove_tree_unguarded(path, root);
  } catch (...) {
    // Only memory can run out here; the error is built without any.
    Error out_of_memory;
    out_of_memory.kind = ErrorKind::out_of_memory;
    return {std::move(out_of_memory)};
  }
}

}  // namespace

Status remove_tree_checked(const std::string& path) noexcept {
  return guarded(path, nullptr);
}

Status remove_tree_checked(const std::string& path, const FileIdentity& root) noexcept {
  return guarded(path, &root);
}

void remove_tree(const std::string& path) noexcept {
  (void)remove_tree_checked(path);
}

}  // namespace platform
