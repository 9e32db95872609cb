#pragma once
// Where jov keeps its alarms: one file per alarm under HUX_HOME.

#include <string>
#include <string_view>

#include "platform/error.h"

namespace jov {

// HUX_HOME/alarms/<id>.txt
std::string alarm_path(std::string_view hux_home, std::string_view id);

// Writes a new alarm: a "when: " line, an empty line, then the body as
// given. An alarm with the same id gives the kind already_exists.
platform::Status store_alarm(std::string_view hux_home, std::string_view id, std::string_view when,
                             std::string_view body);

}  // namespace jov
