# The launcher wrapper variable is named after this build's target triple.
target_compile_definitions(intake_checks PRIVATE
  "INTAKE_RUNNER_VARIABLE=\"${INTAKE_RUNNER_VARIABLE}\"")

# The registry records where each check's name stands in its definition.
# The positions are read from the check source at build time, so that they
# follow its layout; the generated header is remade whenever it changes.
# The names to look for are those of check_list.inc.
set(_intake_source ${CMAKE_CURRENT_SOURCE_DIR}/intake_checks.cpp)
set(_intake_generated ${CMAKE_CURRENT_BINARY_DIR}/generated)
set(_intake_positions ${_intake_generated}/checks/intake_positions.h)
file(RELATIVE_PATH _intake_relative ${PROJECT_SOURCE_DIR} ${_intake_source})
if(WIN32)
  set(_intake_separator "\\")
else()
  set(_intake_separator "/")
endif()
include(${CMAKE_CURRENT_LIST_DIR}/../cmake/check_names.cmake)
intake_read_check_names(${CMAKE_CURRENT_SOURCE_DIR}/check_list.inc _intake_names)
string(REPLACE ";" "," _intake_names "${_intake_names}")
add_custom_command(
  OUTPUT ${_intake_positions}
  COMMAND ${CMAKE_COMMAND}
          -DSOURCE=${_intake_source}
          -DRELATIVE=${_intake_relative}
          "-DSEPARATOR=${_intake_separator}"
          "-DNAMES=${_intake_names}"
          -DOUTPUT=${_intake_positions}
          -P ${CMAKE_CURRENT_SOURCE_DIR}/scan_check_positions.cmake
  DEPENDS ${_intake_source} ${CMAKE_CURRENT_SOURCE_DIR}/scan_check_positions.cmake
  COMMENT "Reading the check positions from ${_intake_relative}"
  VERBATIM)
target_sources(intake_checks PRIVATE ${_intake_positions})
target_include_directories(intake_checks PRIVATE ${_intake_generated})
