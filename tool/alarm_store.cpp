/*
 * Turns an alarm's id into a path and writes the alarm there as one text file. store_alarm makes
 * the directory first, then gives up if the path is taken, and only then builds and writes the
 * text.
 */
#include "tool/alarm_store.h"

#include "platform/fs.h"

namespace jov {

std::string alarm_path(std::string_view hux_home, std::string_view id) {
  // The id goes in as given, so callers test it with is_valid_id first.
  std::string file(id);
  file += ".txt";
  return platform::join_path(platform::join_path(hux_home, "alarms"), file);
}

platform::Status store_alarm(std::string_view hux_home, std::string_view id, std::string_view when,
                             std::string_view body) {
  const std::string dir = platform::join_path(hux_home, "alarms");
  if (platform::Status s = platform::create_directories(dir); !s.ok()) return s;
  const std::string path = alarm_path(hux_home, id);
  if (platform::path_exists(path)) {
    return platform::make_error(platform::ErrorKind::already_exists, "the alarm exists already",
                                path);
  }
  std::string content = "when: ";
  content += when;
  content += "\n\n";
  content += body;
  return platform::write_file(path, content);
}

}  // namespace jov
