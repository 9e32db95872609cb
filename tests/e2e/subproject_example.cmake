# Script mode: configures, builds and tests the example project EXAMPLE_DIR,
# which pulls this source tree SOURCE_DIR into its own build, in WORK_DIR.
# It must get the checker and its three checks, none of this project's own
# tests or programs, and a checker that names its sources relative to this
# project's root as the top-level build does. For a cross build,
# TOOLCHAIN_FILE configures the example for the same target and its tests
# run under the toolchain's emulator.
#
# Variables: SOURCE_DIR EXAMPLE_DIR WORK_DIR GENERATOR MAKE_PROGRAM
#            [CXX_COMPILER] [TOOLCHAIN_FILE] [EMULATOR] EXE_SUFFIX [WINDOWS]
foreach(_var SOURCE_DIR EXAMPLE_DIR WORK_DIR GENERATOR)
  if(NOT DEFINED ${_var} OR "${${_var}}" STREQUAL "")
    message(FATAL_ERROR "subproject_example: ${_var} is not set")
  endif()
endforeach()

# The output goes through files: a Wine service that a Windows program
# starts would hold a pipe open long after the program ended.
function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE _status
                  OUTPUT_FILE "${WORK_DIR}/run.out" ERROR_FILE "${WORK_DIR}/run.err")
  file(READ "${WORK_DIR}/run.out" _out)
  file(READ "${WORK_DIR}/run.err" _err)
  if(NOT _status EQUAL 0)
    string(REPLACE ";" " " _shown "${ARGN}")
    message(FATAL_ERROR "failed (${_status}): ${_shown}\n${_out}\n${_err}")
  endif()
  set(run_output "${_out}${_err}" PARENT_SCOPE)
endfunction()

function(expect_in text what)
  string(FIND "${text}" "${what}" _at)
  if(_at EQUAL -1)
    message(FATAL_ERROR "\"${what}\" not found in:\n${text}")
  endif()
endfunction()

file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}")
set(_build "${WORK_DIR}/build")
set(_configure ${CMAKE_COMMAND} -S "${EXAMPLE_DIR}" -B "${_build}" -G "${GENERATOR}"
    "-DFETCHCONTENT_SOURCE_DIR_NEW_ALARM_INTAKE=${SOURCE_DIR}" -DCMAKE_BUILD_TYPE=RelWithDebInfo
    "-DCMAKE_CXX_FLAGS=-Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wsign-conversion -Werror")
if(MAKE_PROGRAM)
  list(APPEND _configure "-DCMAKE_MAKE_PROGRAM=${MAKE_PROGRAM}")
endif()
if(TOOLCHAIN_FILE)
  list(APPEND _configure "-DCMAKE_TOOLCHAIN_FILE=${TOOLCHAIN_FILE}")
elseif(CXX_COMPILER)
  list(APPEND _configure "-DCMAKE_CXX_COMPILER=${CXX_COMPILER}")
endif()
run(${_configure})
run(${CMAKE_COMMAND} -E env CMAKE_BUILD_PARALLEL_LEVEL=4 ${CMAKE_COMMAND} --build "${_build}")

# Its tests are the three checks and nothing of this project's suite.
run(${CMAKE_CTEST_COMMAND} --test-dir "${_build}" -N)
expect_in("${run_output}" "Total Tests: 3")
run(${CMAKE_CTEST_COMMAND} --test-dir "${_build}" --output-on-failure)
message("${run_output}")
foreach(_test intake.message_file_body_accepted intake.positional_mangled_body_rejected
              intake.stdin_body_accepted)
  expect_in("${run_output}" "${_test} ")
endforeach()
expect_in("${run_output}" "100% tests passed, 0 tests failed out of 3")

# Of this project's programs only the checker is built: no reference jov
# (whose target name is the including project's), fixtures, unit tests or
# benchmarks.
set(_sub_bin "${_build}/_deps/new_alarm_intake-build/bin")
file(GLOB_RECURSE _programs RELATIVE "${_sub_bin}" "${_sub_bin}/*")
if(NOT _programs STREQUAL "new_alarm_intake${EXE_SUFFIX}")
  message(FATAL_ERROR "the subproject built [${_programs}], expected the checker alone")
endif()
if(EXISTS "${_build}/_deps/new_alarm_intake-build/googletest")
  message(FATAL_ERROR "the subproject configured GoogleTest")
endif()

# Source positions name files relative to this project's root, as in its
# own build: in the listing, and in a failure text (a checker with no jov
# beside it and none named fails every check at the lookup).
set(_checker "${_sub_bin}/new_alarm_intake${EXE_SUFFIX}")
execute_process(COMMAND ${CMAKE_COMMAND} -E env CHECK_BOOTSTRAP=1 WINEDEBUG=-all
                        ${EMULATOR} "${_checker}" --list --format json -Z unstable-options
                RESULT_VARIABLE _status OUTPUT_FILE "${WORK_DIR}/listing.json"
                ERROR_FILE "${WORK_DIR}/listing.err")
file(READ "${WORK_DIR}/listing.json" _listing)
file(READ "${WORK_DIR}/listing.err" _err)
if(NOT _status EQUAL 0)
  message(FATAL_ERROR "the listing ended with ${_status}:\n${_listing}\n${_err}")
endif()
# The separator of the checker's platform, as it stands in the text and in
# a JSON string.
if(WINDOWS)
  set(_separator "\\")
  set(_json_separator "\\\\")
else()
  set(_separator "/")
  set(_json_separator "/")
endif()
expect_in("${_listing}" "\"source_path\": \"checks${_json_separator}intake_checks.cpp\"")

execute_process(COMMAND ${CMAKE_COMMAND} -E env --unset=CHECK_TOOL_EXE_jov WINEDEBUG=-all
                        ${EMULATOR} "${_checker}" --exact stdin_body_accepted --color never
                WORKING_DIRECTORY "${WORK_DIR}"
                RESULT_VARIABLE _status OUTPUT_FILE "${WORK_DIR}/failure.txt"
                ERROR_FILE "${WORK_DIR}/failure.err")
file(READ "${WORK_DIR}/failure.txt" _failure)
file(READ "${WORK_DIR}/failure.err" _err)
if(NOT _status EQUAL 101)
  message(FATAL_ERROR "the checker without a jov ended with ${_status}:\n${_failure}\n${_err}")
endif()
expect_in("${_failure}" "panicked at checks${_separator}target_lookup.cpp:")

file(REMOVE_RECURSE "${WORK_DIR}")
