// jov, the reminder tool, as far as the checker needs it: the new-alarm
// subcommand.
//
//   jov new-alarm ID WHEN [--message-file PATH] [--] [BODY]
//
// The body is the positional BODY when given, else the content of the
// message file, else everything on standard input. Markers on standard
// error tell scripts what happened: NEW-ALARM-SCHEDULED on success,
// NEW-ALARM-INVALID for a body or id that cannot be taken, MSYS-mangled for
// a body that a POSIX-emulation shell rewrote into a Windows path.
//
// Exit status: 0 scheduled, 1 the alarm could not be stored, 2 the input
// was refused, 64 bad usage.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/env.h"
#include "platform/fs.h"
#include "platform/process_info.h"
#include "platform/program_entry.h"
#include "platform/stdin.h"
#include "platform/stdio.h"
#include "tool/alarm_store.h"
#include "tool/body_rules.h"

namespace {

constexpr int exit_scheduled = 0;
constexpr int exit_store_failed = 1;
constexpr int exit_refused = 2;
constexpr int exit_usage = 64;

constexpr std::string_view usage_text =
    "usage: jov new-alarm ID WHEN [--message-file PATH] [--] [BODY]\n"
    "\n"
    "Schedules a new alarm. The body is BODY when given, else the content of\n"
    "PATH, else standard input. Alarms are kept under HUX_HOME.\n";

int usage_error(std::string_view problem) {
  std::string text = "jov: ";
  text += problem;
  text += "\n\n";
  text += usage_text;
  (void)platform::write_stderr(text);
  return exit_usage;
}

int refuse(std::string_view text) {
  (void)platform::write_stderr(text);
  return exit_refused;
}

struct NewAlarm {
  std::string id;
  std::string when;
  std::optional<std::string> body;
  std::optional<std::string> message_file;
};

// Nothing when the command line is bad; the message is already written.
std::optional<NewAlarm> parse_new_alarm(const std::vector<std::string>& args, int& status) {
  NewAlarm request;
  std::vector<std::string> positional;
  bool options_done = false;
  for (std::size_t i = 2; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (!options_done && a == "--") {
      options_done = true;
    } else if (!options_done && a == "--message-file") {
      if (i + 1 == args.size()) {
        status = usage_error("--message-file needs a path");
        return std::nullopt;
      }
      request.message_file = args[++i];
    } else if (!options_done && a.rfind("--message-file=", 0) == 0) {
      request.message_file = a.substr(std::string_view("--message-file=").size());
    } else if (!options_done && a.size() > 1 && a[0] == '-') {
      status = usage_error("unknown option " + a);
      return std::nullopt;
    } else {
      positional.push_back(a);
    }
  }
  if (positional.size() < 2) {
    status = usage_error("new-alarm needs an ID and a WHEN");
    return std::nullopt;
  }
  if (positional.size() > 3) {
    status = usage_error("too many arguments (a body with spaces is one argument)");
    return std::nullopt;
  }
  request.id = positional[0];
  request.when = positional[1];
  if (positional.size() == 3) request.body = positional[2];
  return request;
}

int new_alarm(const std::vector<std::string>& args) {
  int status = exit_usage;
  std::optional<NewAlarm> request = parse_new_alarm(args, status);
  if (!request) return status;

  if (!jov::is_valid_id(request->id)) {
    return refuse("jov: NEW-ALARM-INVALID: the id \"" + request->id +
                  "\" may hold only letters, digits, '.', '_' and '-', not starting with '.'\n");
  }
  if (request->when.empty()) return refuse("jov: NEW-ALARM-INVALID: WHEN is empty\n");

  std::string body;
  if (request->body) {
    body = *request->body;
  } else if (request->message_file) {
    auto content = platform::read_file(*request->message_file);
    if (!content.ok()) {
      (void)platform::write_stderr(
          "jov: cannot read the message file: " + content.error().describe() + "\n");
      return exit_store_failed;
    }
    body = std::move(content).value();
  } else if (platform::Status s = platform::read_stdin(body); !s.ok()) {
    (void)platform::write_stderr("jov: cannot read standard input: " + s.error().describe() + "\n");
    return exit_store_failed;
  }

  if (jov::is_msys_mangled(body)) {
    return refuse("jov: the body \"" + body +
                  "\" is MSYS-mangled: a POSIX-emulation shell rewrote an argument that began "
                  "with '/' into a Windows path. Give the body on standard input or with "
                  "--message-file, or set MSYS_NO_PATHCONV=1.\n");
  }
  if (!jov::has_content(body)) return refuse("jov: NEW-ALARM-INVALID: the alarm body is empty\n");

  const std::optional<std::string> hux_home = platform::env_raw("HUX_HOME");
  if (!hux_home || hux_home->empty()) {
    (void)platform::write_stderr("jov: HUX_HOME is not set; it names jov's state directory\n");
    return exit_store_failed;
  }
  if (platform::Status s = jov::store_alarm(*hux_home, request->id, request->when, body); !s.ok()) {
    (void)platform::write_stderr("jov: cannot store the alarm: " + s.error().describe() + "\n");
    return exit_store_failed;
  }
  (void)platform::write_stdout("scheduled alarm " + request->id + " for " + request->when + "\n");
  (void)platform::write_stderr("NEW-ALARM-SCHEDULED " + request->id + "\n");
  return exit_scheduled;
}

int run(const std::vector<std::string>& args) {
  if (args.size() < 2) return usage_error("no subcommand given");
  const std::string& command = args[1];
  if (command == "--help" || command == "-h" || command == "help") {
    (void)platform::write_stdout(usage_text);
    return exit_scheduled;
  }
  if (command == "new-alarm") return new_alarm(args);
  return usage_error("unknown subcommand " + command);
}

}  // namespace

INTAKE_PLAIN_ENTRY(run)
