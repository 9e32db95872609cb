# The names of the checks, read from the registry source: it is the one
# place they are written, and the build lists (the positions to scan, the
# names the package exports) follow it.
#
# intake_read_check_names(<registry.cpp> <out-var>) sets <out-var> to the
# names in registry order, which is byte order, the order `--list` prints.
# A registry it cannot read fully stops the configure with a message: a
# check whose name is no string literal, an entry missing from the registry
# list, a listed entry that is not defined, or no check at all.
#
# Script mode: cmake -DREGISTRY=<registry.cpp> -P check_names.cmake prints
# the names, one a line.

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  cmake_minimum_required(VERSION 3.25)
endif()

function(intake_read_check_names registry out)
  if(NOT EXISTS "${registry}")
    message(FATAL_ERROR "check names: ${registry} does not exist")
  endif()
  file(READ "${registry}" _text)

  # An entry: constexpr harness::CheckEntry <var> = integration_check("<name>", ...
  set(_entry_pattern
      "harness::CheckEntry[ \t\r\n]+([A-Za-z_][A-Za-z0-9_]*)[ \t\r\n]*=[ \t\r\n]*integration_check[ \t\r\n]*\\(")
  set(_named_pattern "${_entry_pattern}[ \t\r\n]*\"([A-Za-z_][A-Za-z0-9_]*)\"[ \t\r\n]*,")
  string(REGEX MATCHALL "${_entry_pattern}" _entries "${_text}")
  string(REGEX MATCHALL "${_named_pattern}" _named "${_text}")
  list(LENGTH _entries _entry_count)
  list(LENGTH _named _named_count)
  if(_entry_count EQUAL 0)
    message(FATAL_ERROR "check names: ${registry} defines no integration_check entry")
  endif()
  if(NOT _entry_count EQUAL _named_count)
    message(FATAL_ERROR
            "check names: ${registry} has ${_entry_count} integration_check entries, but only "
            "${_named_count} begin with the check's name as a string literal")
  endif()

  set(_names "")
  set(_vars "")
  foreach(_one IN LISTS _named)
    string(REGEX MATCH "${_named_pattern}" _ "${_one}")
    list(APPEND _vars "${CMAKE_MATCH_1}")
    if("${CMAKE_MATCH_2}" IN_LIST _names)
      message(FATAL_ERROR "check names: ${registry} names \"${CMAKE_MATCH_2}\" twice")
    endif()
    list(APPEND _names "${CMAKE_MATCH_2}")
  endforeach()

  # The registry list, by_name({&a_entry, &b_entry}), must hold every entry
  # once and nothing else.
  string(REGEX MATCHALL "by_name[ \t\r\n]*\\([ \t\r\n]*{[^}]*}" _lists "${_text}")
  list(LENGTH _lists _list_count)
  if(NOT _list_count EQUAL 1)
    message(FATAL_ERROR "check names: ${registry} has ${_list_count} by_name({...}) lists, not one")
  endif()
  string(REGEX REPLACE "^by_name[ \t\r\n]*\\([ \t\r\n]*{" "" _listed "${_lists}")
  string(REGEX REPLACE "}$" "" _listed "${_listed}")
  string(REGEX REPLACE "[ \t\r\n]" "" _listed "${_listed}")
  string(REPLACE "," ";" _listed "${_listed}")
  set(_seen "")
  foreach(_item IN LISTS _listed)
    if(NOT _item MATCHES "^&([A-Za-z_][A-Za-z0-9_]*)$")
      message(FATAL_ERROR "check names: ${registry}: \"${_item}\" in the registry list is no &entry")
    endif()
    if(NOT CMAKE_MATCH_1 IN_LIST _vars)
      message(FATAL_ERROR "check names: ${registry} lists ${CMAKE_MATCH_1}, which it does not define")
    endif()
    if(CMAKE_MATCH_1 IN_LIST _seen)
      message(FATAL_ERROR "check names: ${registry} lists ${CMAKE_MATCH_1} twice")
    endif()
    list(APPEND _seen "${CMAKE_MATCH_1}")
  endforeach()
  foreach(_var IN LISTS _vars)
    if(NOT _var IN_LIST _seen)
      message(FATAL_ERROR "check names: ${registry} defines ${_var}, but its registry list leaves it out")
    endif()
  endforeach()

  # The registry sorts by bytes; so does a string sort of identifiers.
  list(SORT _names COMPARE STRING CASE SENSITIVE)
  set(${out} "${_names}" PARENT_SCOPE)
endfunction()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  if(NOT DEFINED REGISTRY)
    message(FATAL_ERROR "check names: REGISTRY is not set")
  endif()
  intake_read_check_names("${REGISTRY}" _names)
  string(REPLACE ";" "\n" _lines "${_names}")
  execute_process(COMMAND ${CMAKE_COMMAND} -E echo "${_lines}")
endif()
