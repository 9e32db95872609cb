#pragma once
// The process environment. Names compare without regard to letter case on
// Windows and exactly on POSIX. Raw values are the platform's own strings:
// bytes on POSIX, WTF-8 on Windows (UTF-16 with unpaired surrogates kept),
// so that a raw value given back to the platform is unchanged.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform {

// The raw value of a variable, or nothing when it is unset.
std::optional<std::string> env_raw(std::string_view name);

// The value as UTF-8 text; nothing when unset or when the value is not
// valid text (invalid UTF-8 on POSIX, unpaired surrogates on Windows).
std::optional<std::string> env_text(std::string_view name);

// Whether the variable is set at all (any value, also empty or not text).
bool env_present(std::string_view name);

// Every variable as (name, raw value), in the order the platform lists them.
std::vector<std::pair<std::string, std::string>> env_list();

// Every entry of the environment as the platform holds it, in its order:
// "NAME=value", and on POSIX also an entry without "=" that a parent put
// there, which names no variable but is handed on to a child as it stands.
std::vector<std::string> env_entries();

// Whether two variable names denote the same variable on this platform.
bool env_names_equal(std::string_view a, std::string_view b) noexcept;

// Whether `name` begins with `prefix`, compared as env_names_equal does.
bool env_name_has_prefix(std::string_view name, std::string_view prefix) noexcept;

// Changes the checker's own environment (tests and fixtures only).
bool env_set(std::string_view name, std::string_view value);
bool env_unset(std::string_view name);

}  // namespace platform
