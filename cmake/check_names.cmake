# The names of the checks, read from checks/check_list.inc: the one place
# they are written, which the registry includes as an X-macro list. The
# build lists (the positions to scan, the names the package exports)
# follow it.
#
# intake_read_check_names(<check_list.inc> <out-var>) sets <out-var> to the
# names in registry order, which is byte order, the order `--list` prints.
# Every line is a comment (starting with //), blank, or exactly
# INTAKE_CHECK(<name>); anything else, a name given twice or no check at
# all stops the configure with a message naming the line.
#
# Script mode: cmake -DCHECK_LIST=<check_list.inc> -P check_names.cmake
# prints the names, one a line.

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  cmake_minimum_required(VERSION 3.25)
endif()

function(intake_read_check_names list_file out)
  file(READ "${list_file}" _text)
  # One list element a line: the characters a CMake list gives a meaning
  # (";" and the brackets) stand in for themselves as placeholders.
  string(REPLACE ";" "<semicolon>" _text "${_text}")
  string(REPLACE "[" "<open>" _text "${_text}")
  string(REPLACE "]" "<close>" _text "${_text}")
  string(REPLACE "\r\n" "\n" _text "${_text}")
  string(REPLACE "\n" ";" _lines "${_text}")

  set(_names "")
  set(_number 0)
  foreach(_line IN LISTS _lines)
    math(EXPR _number "${_number} + 1")
    string(STRIP "${_line}" _line)
    if(_line STREQUAL "" OR _line MATCHES "^//")
      continue()
    endif()
    if(NOT _line MATCHES "^INTAKE_CHECK\\(([A-Za-z_][A-Za-z0-9_]*)\\)$")
      string(REPLACE "<semicolon>" ";" _line "${_line}")
      string(REPLACE "<open>" "[" _line "${_line}")
      string(REPLACE "<close>" "]" _line "${_line}")
      message(FATAL_ERROR "check names: ${list_file}:${_number}: \"${_line}\" is not "
                          "INTAKE_CHECK(<name>), a comment or a blank line")
    endif()
    if(CMAKE_MATCH_1 IN_LIST _names)
      message(FATAL_ERROR "check names: ${list_file}:${_number} names ${CMAKE_MATCH_1} twice")
    endif()
    list(APPEND _names "${CMAKE_MATCH_1}")
  endforeach()
  if(NOT _names)
    message(FATAL_ERROR "check names: ${list_file} names no check")
  endif()

  # The registry sorts by bytes; so does a string sort of identifiers.
  list(SORT _names COMPARE STRING CASE SENSITIVE)
  set(${out} "${_names}" PARENT_SCOPE)
endfunction()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  if(NOT DEFINED CHECK_LIST)
    message(FATAL_ERROR "check names: CHECK_LIST is not set")
  endif()
  intake_read_check_names("${CHECK_LIST}" _names)
  string(REPLACE ";" "\n" _lines "${_names}")
  execute_process(COMMAND ${CMAKE_COMMAND} -E echo "${_lines}")
endif()
