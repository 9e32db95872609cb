# Script mode: installs this project's build BUILD_DIR to a scratch prefix
# under WORK_DIR, then configures, builds and tests the example project
# EXAMPLE_DIR against that prefix, as another jov project would adopt the
# checker. For a cross build, TOOLCHAIN_FILE configures the example for the
# same target and its tests run under the toolchain's emulator.
#
# Variables: BUILD_DIR EXAMPLE_DIR WORK_DIR GENERATOR MAKE_PROGRAM
#            [CXX_COMPILER] [TOOLCHAIN_FILE] [EMULATOR] XMLLINT EXE_SUFFIX
include(${CMAKE_CURRENT_LIST_DIR}/steps.cmake)
adoption_require(adopt_example BUILD_DIR EXAMPLE_DIR WORK_DIR GENERATOR XMLLINT)

adoption_fresh_work_dir()
set(_prefix "${WORK_DIR}/prefix")
set(_package "${_prefix}/lib/cmake/new_alarm_intake")

# A plain install: the checker and the development files, not the reference
# jov, which is only installed on request.
run(${CMAKE_COMMAND} --install "${BUILD_DIR}" --prefix "${_prefix}")
foreach(_file bin/new_alarm_intake${EXE_SUFFIX} lib/libintake_harness.a lib/libintake_platform.a
              lib/libintake_util.a include/new_alarm_intake/harness/run_control.h
              include/new_alarm_intake/platform/process.h include/new_alarm_intake/util/utf8.h
              lib/cmake/new_alarm_intake/new_alarm_intakeConfig.cmake
              lib/cmake/new_alarm_intake/new_alarm_intakeConfigVersion.cmake
              lib/cmake/new_alarm_intake/add_intake_checks.cmake)
  if(NOT EXISTS "${_prefix}/${_file}")
    message(FATAL_ERROR "a plain install lacks ${_file}")
  endif()
endforeach()
foreach(_file bin/jov${EXE_SUFFIX} include/new_alarm_intake/platform/posix
              include/new_alarm_intake/platform/win32 include/new_alarm_intake/checks)
  if(EXISTS "${_prefix}/${_file}")
    message(FATAL_ERROR "a plain install holds ${_file}")
  endif()
endforeach()

# What the harness targets hand their users: an include directory and
# libraries, none of this project's warnings or definitions.
file(READ "${_package}/new_alarm_intakeHarnessTargets.cmake" _targets)
foreach(_leak INTERFACE_COMPILE_OPTIONS INTERFACE_COMPILE_DEFINITIONS INTAKE_SOURCE_ROOT
              UNICODE -Wall intake_common intake_warnings)
  string(FIND "${_targets}" "${_leak}" _at)
  if(NOT _at EQUAL -1)
    message(FATAL_ERROR "the exported harness targets carry ${_leak}:\n${_targets}")
  endif()
endforeach()

# The reference jov on request, into a prefix of its own.
run(${CMAKE_COMMAND} --install "${BUILD_DIR}" --prefix "${WORK_DIR}/reference"
    --component reference_tool)
if(NOT EXISTS "${WORK_DIR}/reference/bin/jov${EXE_SUFFIX}"
   OR NOT EXISTS "${WORK_DIR}/reference/lib/cmake/new_alarm_intake/new_alarm_intakeReferenceToolTargets.cmake")
  message(FATAL_ERROR "the reference_tool component lacks jov or its targets")
endif()

# The example, with strict warnings of its own: the installed headers must
# compile cleanly in another project's build.
set(_build "${WORK_DIR}/example")
adoption_configure_command(_configure "${EXAMPLE_DIR}" "${_build}"
    "-DCMAKE_PREFIX_PATH=${_prefix}" -DCMAKE_BUILD_TYPE=RelWithDebInfo
    "-DCMAKE_CXX_FLAGS=-Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wsign-conversion -Werror")
run(${_configure})
# Its whole suite, with CTest's JUnit report.
adoption_build_and_test("${_build}" --output-junit "${WORK_DIR}/ctest-junit.xml")
message("${run_output}")
foreach(_test intake.message_file_body_accepted intake.positional_mangled_body_rejected
              intake.stdin_body_accepted jov_usage_checks)
  expect_in("${run_output}" "${_test} ")
endforeach()
expect_in("${run_output}" "100% tests passed, 0 tests failed out of 4")
run(${XMLLINT} --noout "${WORK_DIR}/ctest-junit.xml")
file(READ "${WORK_DIR}/ctest-junit.xml" _junit)
expect_in("${_junit}" "name=\"intake.stdin_body_accepted\"")

# One check alone, by name.
run(${CMAKE_CTEST_COMMAND} --test-dir "${_build}" -R stdin_body)
expect_in("${run_output}" "intake.stdin_body_accepted")
expect_in("${run_output}" "100% tests passed, 0 tests failed out of 1")

# The checker's own JUnit document for the example's jov, beside CTest's.
if(EMULATOR)
  string(REPLACE "/" "\\" _jov "Z:${_build}/jov${EXE_SUFFIX}")
else()
  set(_jov "${_build}/jov${EXE_SUFFIX}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E env CHECK_BOOTSTRAP=1 "CHECK_TOOL_EXE_jov=${_jov}"
                        WINEDEBUG=-all
                        ${EMULATOR} "${_prefix}/bin/new_alarm_intake${EXE_SUFFIX}"
                        -Z unstable-options --format junit
                RESULT_VARIABLE _status
                OUTPUT_FILE "${WORK_DIR}/report.xml"
                ERROR_FILE "${WORK_DIR}/report.err")
if(NOT _status EQUAL 0)
  file(READ "${WORK_DIR}/report.xml" _report)
  file(READ "${WORK_DIR}/report.err" _err)
  message(FATAL_ERROR "the checker's JUnit run ended with ${_status}:\n${_report}\n${_err}")
endif()
run(${XMLLINT} --noout "${WORK_DIR}/report.xml")
file(READ "${WORK_DIR}/report.xml" _report)
expect_in("${_report}" "stdin_body_accepted")

# The names taken from the installed checker's own listing at configure
# time, which only a checker that runs on this host can give.
if(NOT TOOLCHAIN_FILE)
  set(_listing "${WORK_DIR}/listing")
  file(WRITE "${_listing}/CMakeLists.txt" [=[
cmake_minimum_required(VERSION 3.25)
project(listing_consumer LANGUAGES CXX)
find_package(new_alarm_intake REQUIRED COMPONENTS checker)
enable_testing()
add_intake_checks(TARGET "${JOV}" LIST_CHECKS PREFIX listed.)
]=])
  run(${CMAKE_COMMAND} -S "${_listing}" -B "${_listing}/build" -G "${GENERATOR}"
      "-DCMAKE_PREFIX_PATH=${_prefix}" "-DJOV=${_build}/jov" "-DCMAKE_CXX_COMPILER=${CXX_COMPILER}"
      "-DCMAKE_MAKE_PROGRAM=${MAKE_PROGRAM}")
  run(${CMAKE_CTEST_COMMAND} --test-dir "${_listing}/build")
  foreach(_test listed.message_file_body_accepted listed.positional_mangled_body_rejected
                listed.stdin_body_accepted)
    expect_in("${run_output}" "${_test} ")
  endforeach()
  expect_in("${run_output}" "100% tests passed, 0 tests failed out of 3")
endif()

# A project without a compiler (project(x NONE)), as a CI-only project that
# checks a jov built elsewhere: the checker alone loads without the
# development part, which needs one; asked for, that part fails with a
# message that says so. A cross build's project keeps the toolchain file for
# its emulator.
set(_bare "${WORK_DIR}/bare")
file(WRITE "${_bare}/CMakeLists.txt" [=[
cmake_minimum_required(VERSION 3.25)
project(bare_consumer NONE)
find_package(new_alarm_intake REQUIRED ${COMPONENTS})
if(TARGET intake::harness OR TARGET intake::platform)
  message(FATAL_ERROR "the development part was loaded in a project without a compiler")
endif()
enable_testing()
add_intake_checks(TARGET "${JOV}" PREFIX bare.)
]=])
set(_bare_configure ${CMAKE_COMMAND} -S "${_bare}" -G "${GENERATOR}" "-DCMAKE_PREFIX_PATH=${_prefix}"
    "-DJOV=${_build}/jov${EXE_SUFFIX}")
if(MAKE_PROGRAM)
  list(APPEND _bare_configure "-DCMAKE_MAKE_PROGRAM=${MAKE_PROGRAM}")
endif()
if(TOOLCHAIN_FILE)
  list(APPEND _bare_configure "-DCMAKE_TOOLCHAIN_FILE=${TOOLCHAIN_FILE}")
endif()
cmake_policy(SET CMP0007 NEW)  # keep the empty field of a case
# build dir | find_package arguments (comma-separated) | configure outcome
foreach(_case "checker|COMPONENTS,checker|ok" "any||ok"
              "development|COMPONENTS,checker,development|the development component needs a C or C++ compiler")
  string(REPLACE "|" ";" _case "${_case}")
  list(GET _case 0 _dir)
  list(GET _case 1 _components)
  list(GET _case 2 _outcome)
  string(REPLACE "," ";" _components "${_components}")
  set(_bare_build "${_bare}/build-${_dir}")
  execute_process(COMMAND ${_bare_configure} -B "${_bare_build}" "-DCOMPONENTS=${_components}"
                  RESULT_VARIABLE _status OUTPUT_VARIABLE _out ERROR_VARIABLE _err)
  if(_outcome STREQUAL "ok")
    if(NOT _status EQUAL 0)
      message(FATAL_ERROR "a NONE project asking for [${_components}] failed to configure:\n${_out}\n${_err}")
    endif()
    run(${CMAKE_CTEST_COMMAND} --test-dir "${_bare_build}" --output-on-failure)
    foreach(_test bare.message_file_body_accepted bare.positional_mangled_body_rejected
                  bare.stdin_body_accepted)
      expect_in("${run_output}" "${_test} ")
    endforeach()
    expect_in("${run_output}" "100% tests passed, 0 tests failed out of 3")
  else()
    if(_status EQUAL 0)
      message(FATAL_ERROR "a NONE project asking for [${_components}] configured:\n${_out}\n${_err}")
    endif()
    string(REGEX REPLACE "[ \n]+" " " _said "${_err}")
    expect_in("${_said}" "${_outcome}")
  endif()
endforeach()
