#include "checks/repeat_launch.h"

#include <cstddef>
#include <exception>
#include <functional>
#include <map>
#include <mutex>

#include "platform/env.h"
#include "platform/fs.h"
#include "platform/stdio.h"
#include "platform/thread.h"

namespace checks {
namespace {

constexpr bool windows_forms = platform::path_separator == '\\';

std::string sh_quoted(std::string_view word) {
  std::string out = "'";
  for (char c : word) {
    if (c == '\'') {
      out += R"('\'')";
    } else {
      out += c;
    }
  }
  out += '\'';
  return out;
}

bool sh_name(std::string_view name) {
  if (name.empty() || (name[0] >= '0' && name[0] <= '9')) return false;
  for (char c : name) {
    const bool word =
        (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    if (!word) return false;
  }
  return true;
}

// A printf format that prints exactly `bytes`.
std::string printf_format(std::string_view bytes) {
  std::string out;
  for (char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte < 0x7f && c != '\'' && c != '\\' && c != '%') {
      out += c;
      continue;
    }
    out += '\\';
    out += static_cast<char>('0' + (byte >> 6));
    out += static_cast<char>('0' + ((byte >> 3) & 7));
    out += static_cast<char>('0' + (byte & 7));
  }
  return out;
}

// Between double quotes cmd takes every character as it is except the
// quote itself, `%` (variable expansion, even there) and line breaks; the
// C runtime then needs only a closing quote's backslashes doubled.
bool cmd_safe(std::string_view word) {
  for (char c : word) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '%' || byte < 0x20) return false;
  }
  return true;
}

std::string cmd_quoted(std::string_view word) {
  std::string out = "\"";
  out += word;
  std::size_t backslashes = 0;
  while (backslashes < word.size() && word[word.size() - 1 - backslashes] == '\\') ++backslashes;
  out.append(backslashes, '\\');
  out += '"';
  return out;
}

// The home a launch was made in: its HOME.
std::optional<std::string> home_of(const LaunchRecord& launch) {
  for (const auto& [name, value] : launch.environment) {
    if (platform::env_names_equal(name, "HOME")) return value;
  }
  return std::nullopt;
}

// The last launch made in each home, while homes are kept. Shared by the
// check threads rather than held per thread: a thread-local object with a
// destructor is torn down as its thread ends, which under Wine can leave
// that thread hanging.
struct NotedLaunches {
  std::mutex mutex;
  std::map<std::string, LaunchRecord, std::less<>> by_home;

  static NotedLaunches& instance() {
    // Never destroyed: a check thread may still note a launch at the exit.
    static auto* const launches = new NotedLaunches();
    return *launches;
  }
};

}  // namespace

bool keep_homes_asked() {
  static const bool asked = [] {
    const std::optional<std::string> value = platform::env_raw("CHECK_KEEP_HOMES");
    return value.has_value() && !value->empty() && *value != "0";
  }();
  return asked;
}

std::string posix_sh_command(const LaunchRecord& launch) {
  std::string command = "(cd " + sh_quoted(launch.directory) + " && ";
  if (launch.input) command += "printf " + sh_quoted(printf_format(*launch.input)) + " | ";
  bool plain_names = true;
  for (const auto& entry : launch.environment) plain_names = plain_names && sh_name(entry.first);
  // Names sh cannot assign are given to env, which takes any.
  if (!plain_names && !launch.environment.empty()) command += "env ";
  for (const auto& [name, value] : launch.environment) {
    if (plain_names) {
      command += name;
      command += '=';
      command += sh_quoted(value);
    } else {
      std::string assignment = name;
      assignment += '=';
      assignment += value;
      command += sh_quoted(assignment);
    }
    command += ' ';
  }
  command += sh_quoted(launch.program);
  for (const std::string& argument : launch.arguments) command += ' ' + sh_quoted(argument);
  if (!launch.input) command += " </dev/null";
  command += ')';
  return command;
}

std::optional<std::string> windows_cmd_command(const LaunchRecord& launch,
                                               std::string_view input_file) {
  bool safe = cmd_safe(launch.directory) && cmd_safe(launch.program) &&
              (!launch.input || cmd_safe(input_file));
  for (const auto& [name, value] : launch.environment) safe = safe && cmd_safe(name + value);
  for (const std::string& argument : launch.arguments) safe = safe && cmd_safe(argument);
  if (!safe) return std::nullopt;
  // The user's cmd reads the line first and the child cmd then reads what
  // is left of it: both see the same quotes, so only the operators outside
  // them are escaped (^) for the first reading. /v:off: `!` stays as it
  // is; /d: no AutoRun command runs first.
  std::string command = "cmd /d /v:off /c cd /d " + cmd_quoted(launch.directory);
  for (const auto& [name, value] : launch.environment) {
    command += " ^&^& set \"";
    command += name;
    command += '=';
    command += value;
    command += '"';
  }
  command += " ^&^& " + cmd_quoted(launch.program);
  for (const std::string& argument : launch.arguments) command += ' ' + cmd_quoted(argument);
  command += launch.input ? " ^<" + cmd_quoted(input_file) : std::string(" ^<NUL");
  return command;
}

std::string input_file_beside(std::string_view home) {
  return std::string(home) + ".stdin";
}

std::string kept_home_block(std::string_view check, std::string_view home,
                            const LaunchRecord* launch) {
  std::string block = "note: the home of the failed check `";
  block += check;
  block += "` is kept: ";
  block += home;
  block += '\n';
  const std::string input_file = input_file_beside(home);
  if (launch == nullptr) {
    block += "  no launch of the tool was made in it\n";
  } else if constexpr (windows_forms) {
    if (std::optional<std::string> command = windows_cmd_command(*launch, input_file)) {
      if (launch->input) block += "  its standard input is in " + input_file + '\n';
      block += "  to repeat the launch in cmd (in a cmd of its own, so your variables stay):\n";
      block += "    " + *command + '\n';
    } else {
      block +=
          "  the launch cannot be written for cmd: a word holds a double quote, a percent sign or "
          "a control character\n";
    }
  } else {
    block += "  to repeat the launch in POSIX sh (in a subshell, so your variables stay):\n";
    block += "    " + posix_sh_command(*launch) + '\n';
  }
  if constexpr (windows_forms) {
    block += "  remove it afterwards: rmdir /s /q " + cmd_quoted(home);
    if (launch != nullptr && launch->input) block += " & del " + cmd_quoted(input_file);
    block += '\n';
  } else {
    block += "  remove it afterwards: rm -rf -- " + sh_quoted(home) + '\n';
  }
  return block;
}

void note_launch(LaunchRecord launch) {
  if (!keep_homes_asked()) return;
  std::optional<std::string> home = home_of(launch);
  if (!home) return;
  NotedLaunches& noted = NotedLaunches::instance();
  const std::lock_guard<std::mutex> lock(noted.mutex);
  noted.by_home.insert_or_assign(std::move(*home), std::move(launch));
}

void forget_launch(std::string_view home) noexcept {
  if (!keep_homes_asked()) return;
  NotedLaunches& noted = NotedLaunches::instance();
  const std::lock_guard<std::mutex> lock(noted.mutex);
  if (const auto it = noted.by_home.find(home); it != noted.by_home.end()) noted.by_home.erase(it);
}

void report_kept_home(const std::string& home) noexcept {
  try {
    std::optional<LaunchRecord> launch;
    {
      NotedLaunches& noted = NotedLaunches::instance();
      const std::lock_guard<std::mutex> lock(noted.mutex);
      if (auto node = noted.by_home.extract(home)) launch = std::move(node.mapped());
    }
    if (windows_forms && launch && launch->input) {
      // Without the file the block would point at nothing; the home is
      // still kept and named.
      (void)platform::write_file(input_file_beside(home), *launch->input);
    }
    const std::string* name = platform::current_thread_name();
    (void)platform::write_stderr(
        kept_home_block(name != nullptr ? std::string_view(*name) : "<unnamed>", home,
                        launch ? &*launch : nullptr));
  } catch (const std::exception&) {
    // Out of memory for the block: the home stays, unnamed.
  }
}

}  // namespace checks
