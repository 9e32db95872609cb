#include "checks/location_warning.h"

#include <cstddef>

#include "checks/captured_text.h"
#include "checks/target_lookup.h"
#include "platform/env.h"
#include "platform/stdio.h"
#include "util/text.h"
#include "util/utf8.h"

namespace checks {
namespace {

// A misspelling shows mostly in letter case, so the family prefix is
// matched without regard to it on every platform.
constexpr std::string_view family_prefix = "CHECK_TOOL";

char ascii_upper(char c) noexcept {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

bool equal_ignoring_case(std::string_view a, std::string_view b) noexcept {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (ascii_upper(a[i]) != ascii_upper(b[i])) return false;
  }
  return true;
}

// A name or path as one piece of a one-line message: control bytes are
// shown as \xHH, so that an odd name can neither break the line nor
// steer the terminal.
std::string shown(std::string_view raw) {
  std::string text;
  for (char c : util::decode_lossy(raw)) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7f) {
      text += "\\x";
      const std::string digits = util::hex_digits(byte);
      if (digits.size() < 2) text += '0';
      text += digits;
    } else {
      text += c;
    }
  }
  return text;
}

}  // namespace

std::vector<std::string> misspelt_location_variables(
    std::string_view name, const std::vector<std::pair<std::string, std::string>>& env) {
  std::string variable(target_location_prefix);
  variable += name;
  std::vector<std::string> misspelt;
  for (const auto& entry : env) {
    if (platform::env_names_equal(entry.first, variable)) return {};
    const bool other_case = equal_ignoring_case(entry.first, variable);
    const bool family =
        entry.first.size() >= family_prefix.size() &&
        equal_ignoring_case(entry.first.substr(0, family_prefix.size()), family_prefix);
    if (other_case || family) misspelt.push_back(entry.first);
  }
  return misspelt;
}

std::string misspelt_location_warning(std::string_view name,
                                      const std::vector<std::string>& misspelt,
                                      const std::optional<std::string>& found) {
  std::string text = "warning: ";
  for (std::size_t i = 0; i < misspelt.size(); ++i) {
    if (i > 0) text += ", ";
    text += '`';
    text += shown(misspelt[i]);
    text += '`';
  }
  text += misspelt.size() == 1 ? " is set but is not read" : " are set but are not read";
  text += ": the checker reads `";
  text += target_location_prefix;
  text += name;
  text += "`, which is unset, and ";
  if (found) {
    text += "checks the `";
    text += name;
    text += "` found beside itself instead: ";
    text += shown(*found);
  } else {
    text += "finds no `";
    text += name;
    text += "` beside itself either";
  }
  text += '\n';
  return text;
}

void warn_of_misspelt_location_variables(std::string_view name) {
  const std::vector<std::string> misspelt = misspelt_location_variables(name, platform::env_list());
  if (misspelt.empty()) return;
  // A warning that cannot be written changes nothing about the run.
  (void)platform::write_stderr(
      misspelt_location_warning(name, misspelt, candidate_found_beside(name)));
}

}  // namespace checks
