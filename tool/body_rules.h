#pragma once
// What jov accepts as the body of an alarm.

#include <string_view>

namespace jov {

// Whether `body` is a Windows path into the installation of a POSIX-emulation
// shell: a drive letter, a colon, a slash or backslash, then one of the
// shells' install roots. Such a shell rewrites an argument that starts with
// a slash into exactly this form before jov sees it, so the text is not
// what the user typed.
bool is_msys_mangled(std::string_view body) noexcept;

// Whether `body` holds anything but ASCII white space.
bool has_content(std::string_view body) noexcept;

// Whether `id` can name an alarm: letters, digits, '.', '_' and '-', not
// starting with '.'. It becomes a file name.
bool is_valid_id(std::string_view id) noexcept;

}  // namespace jov
