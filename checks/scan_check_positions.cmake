# Script mode: finds the definition of each named check in SOURCE and writes
# OUTPUT, a header with the file's path (RELATIVE, its separators replaced by
# SEPARATOR) and the 1-based line and columns of each name.
#
# A definition is a line that starts with a return type followed by the
# name, "(" and ")": `void stdin_body_accepted() {`.

foreach(_var SOURCE RELATIVE SEPARATOR NAMES OUTPUT)
  if(NOT DEFINED ${_var})
    message(FATAL_ERROR "scan_check_positions: ${_var} is not set")
  endif()
endforeach()

file(READ "${SOURCE}" _content)
# A leading line feed lets the first line match like every other.
string(PREPEND _content "\n")
string(REPLACE "," ";" _names "${NAMES}")

string(REPLACE "/" "${SEPARATOR}" _path "${RELATIVE}")
string(REPLACE "\\" "\\\\" _path "${_path}")

set(_out "#pragma once\n// Generated from ${RELATIVE}; do not edit.\n\n#include <cstddef>\n#include <string_view>\n\n")
string(APPEND _out "namespace checks::positions {\n\n")
string(APPEND _out "inline constexpr std::string_view source_path = \"${_path}\";\n")

foreach(_name IN LISTS _names)
  string(REGEX MATCHALL "\n[A-Za-z_][A-Za-z0-9_:<>]*[ \t]+${_name}[ \t]*\\([ \t]*\\)" _found "${_content}")
  list(LENGTH _found _count)
  if(NOT _count EQUAL 1)
    message(FATAL_ERROR "${SOURCE}: expected one definition of ${_name}, found ${_count}")
  endif()
  string(FIND "${_content}" "${_found}" _at)
  string(SUBSTRING "${_content}" 0 ${_at} _before)
  string(REGEX REPLACE "[^\n]" "" _breaks "${_before}")
  string(LENGTH "${_breaks}" _line)
  # Before the match stand the prepended line feed and those ending all but
  # the last of the lines before the definition.
  math(EXPR _line "${_line} + 1")
  string(FIND "${_found}" "${_name}" _column)
  string(LENGTH "${_name}" _length)
  math(EXPR _end "${_column} + ${_length}")
  string(APPEND _out "\ninline constexpr std::size_t ${_name}_line = ${_line};\n")
  string(APPEND _out "inline constexpr std::size_t ${_name}_start_col = ${_column};\n")
  string(APPEND _out "inline constexpr std::size_t ${_name}_end_col = ${_end};\n")
endforeach()

string(APPEND _out "\n}  // namespace checks::positions\n")
file(WRITE "${OUTPUT}" "${_out}")
