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
include(${CMAKE_CURRENT_LIST_DIR}/steps.cmake)
adoption_require(subproject_example SOURCE_DIR EXAMPLE_DIR WORK_DIR GENERATOR)

adoption_fresh_work_dir()
set(_build "${WORK_DIR}/build")
adoption_configure_command(_configure "${EXAMPLE_DIR}" "${_build}"
    "-DFETCHCONTENT_SOURCE_DIR_NEW_ALARM_INTAKE=${SOURCE_DIR}" -DCMAKE_BUILD_TYPE=RelWithDebInfo
    "-DCMAKE_CXX_FLAGS=-Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wsign-conversion -Werror")
run(${_configure})
# Its tests are the three checks and nothing of this project's suite.
run(${CMAKE_COMMAND} -E env CMAKE_BUILD_PARALLEL_LEVEL=4 ${CMAKE_COMMAND} --build "${_build}")
run(${CMAKE_CTEST_COMMAND} --test-dir "${_build}" -N)
expect_in("${run_output}" "Total Tests: 3")
run(${CMAKE_CTEST_COMMAND} --test-dir "${_build}" --output-on-failure)
message("${run_output}")
adoption_expect_the_checks_passed("${run_output}")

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
