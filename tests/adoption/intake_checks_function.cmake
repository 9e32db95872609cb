# Script mode: add_intake_checks() in a small project of its own, as a jov
# project uses it, with this build's checker and the scriptable fake jov.
#
#   MODE names    names in CHECKS: a misspelt one stops the configure step and
#                 the message lists the known checks; a checker of one's own is
#                 taken at its word, and a test of it that selects no check
#                 fails; a TIMEOUT that is no number is refused. Then one
#                 CTest run gives the failure text in the log and a JUnit
#                 document whose tests carry a platform PREFIX.
#   MODE timeout  each test's TIMEOUT (300 s unless given) and, on CMake 3.27
#                 and later, its timeout signal; then a jov that hangs, under
#                 that timeout: the log names the check that timed out and,
#                 where CTest asks the checker to stop, no scratch home is
#                 left in the (private) temporary directory.
#
# Variables: MODE SOURCE_DIR WORK_DIR CHECKER FAKE_JOV NAMES GENERATOR
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/steps.cmake)
adoption_require(intake_checks_function MODE SOURCE_DIR WORK_DIR CHECKER FAKE_JOV NAMES GENERATOR)

adoption_fresh_work_dir()

# A project whose CMakeLists.txt makes the given add_intake_checks() calls,
# configured; sets configure_status and configure_output.
function(configure_adopter name calls)
  set(_dir "${WORK_DIR}/${name}")
  file(MAKE_DIRECTORY "${_dir}")
  file(WRITE "${_dir}/CMakeLists.txt"
       "cmake_minimum_required(VERSION 3.25)\n"
       "project(intake_adopter NONE)\n"
       "set(new_alarm_intake_CHECK_NAMES ${NAMES})\n"
       "include([==[${SOURCE_DIR}/cmake/add_intake_checks.cmake]==])\n"
       "enable_testing()\n"
       "${calls}\n")
  execute_process(COMMAND ${CMAKE_COMMAND} -S "${_dir}" -B "${_dir}/build" -G "${GENERATOR}"
                  RESULT_VARIABLE _status OUTPUT_VARIABLE _out ERROR_VARIABLE _err)
  set(configure_status "${_status}" PARENT_SCOPE)
  # CMake wraps a long message at spaces; the words are what counts.
  string(REGEX REPLACE "[ \t\r\n]+" " " _said "${_out}${_err}")
  set(configure_output "${_said}" PARENT_SCOPE)
endfunction()

set(_tool "TARGET [==[${FAKE_JOV}]==]")

if(MODE STREQUAL "names")
  # A copy under another name stands for a checker of one's own.
  file(COPY_FILE "${CHECKER}" "${WORK_DIR}/my_checks" ONLY_IF_DIFFERENT)
  string(REPLACE ";" ", " _known "${NAMES}")
  # name | calls | configure succeeds | text its output holds
  foreach(_case
      "misspelt|CHECKER [==[${CHECKER}]==] CHECKS stdin_body|FALSE|CHECKS names no such check: stdin_body (the checks are: ${_known})"
      "case_differs|CHECKER [==[${CHECKER}]==] CHECKS stdin_body_accepted Stdin_body_accepted|FALSE|no such check: Stdin_body_accepted (the checks are: ${_known})"
      "known|CHECKER [==[${CHECKER}]==] CHECKS stdin_body_accepted positional_mangled_body_rejected|TRUE|"
      "own_checker|CHECKER [==[${WORK_DIR}/my_checks]==] CHECKS stdin_body|TRUE|"
      "timeout_not_a_number|CHECKER [==[${CHECKER}]==] TIMEOUT 5m|FALSE|TIMEOUT takes a whole number of seconds above 0, not \"5m\""
      "timeout_zero|CHECKER [==[${CHECKER}]==] TIMEOUT 0|FALSE|TIMEOUT takes a whole number")
    string(REPLACE "|" ";" _case "${_case}")
    list(GET _case 0 _name)
    list(GET _case 1 _args)
    list(GET _case 2 _succeeds)
    list(GET _case 3 _text)
    configure_adopter("${_name}" "add_intake_checks(${_tool} ${_args})")
    if(_succeeds AND NOT configure_status EQUAL 0)
      message(FATAL_ERROR "${_name}: the configure step failed (${configure_status}):\n${configure_output}")
    elseif(NOT _succeeds AND configure_status EQUAL 0)
      message(FATAL_ERROR "${_name}: the configure step passed:\n${configure_output}")
    endif()
    if(_text)
      expect_in("${configure_output}" "${_text}")
    endif()
    message(STATUS "${_name}: configure ${configure_status}, as expected")
  endforeach()

  # The checker of one's own does not have that check: its test fails, not
  # passes empty.
  execute_process(COMMAND ${CMAKE_CTEST_COMMAND} --test-dir "${WORK_DIR}/own_checker/build"
                          --output-on-failure
                  RESULT_VARIABLE _status OUTPUT_VARIABLE _out ERROR_VARIABLE _err)
  if(_status EQUAL 0)
    message(FATAL_ERROR "a test that selects no check passed:\n${_out}${_err}")
  endif()
  expect_in("${_out}" "running 0 tests")
  expect_in("${_out}" "intake.stdin_body ")

  # The README's one run for both a readable log and a JUnit document, with
  # the tests named for their platform: a jov that schedules everything
  # fails the rejection check.
  configure_adopter(per_platform
    "add_intake_checks(${_tool} CHECKER [==[${CHECKER}]==] PREFIX linux.
                       ENVIRONMENT FAKE_JOV_STDERR=NEW-ALARM-SCHEDULED)")
  if(NOT configure_status EQUAL 0)
    message(FATAL_ERROR "configure failed (${configure_status}):\n${configure_output}")
  endif()
  set(_build "${WORK_DIR}/per_platform/build")
  execute_process(COMMAND ${CMAKE_CTEST_COMMAND} --test-dir "${_build}" -L intake
                          --output-on-failure --output-junit intake-report.xml
                  RESULT_VARIABLE _status OUTPUT_VARIABLE _log ERROR_VARIABLE _err)
  if(_status EQUAL 0)
    message(FATAL_ERROR "the failing check passed:\n${_log}${_err}")
  endif()
  expect_in("${_log}" "expected non-zero exit; stderr=NEW-ALARM-SCHEDULED")
  if(NOT EXISTS "${_build}/intake-report.xml")
    message(FATAL_ERROR "no JUnit document in the build directory:\n${_log}")
  endif()
  file(READ "${_build}/intake-report.xml" _junit)
  foreach(_name IN LISTS NAMES)
    expect_in("${_junit}" "<testcase name=\"linux.${_name}\"")
  endforeach()
  expect_in("${_junit}" "failures=\"1\"")
  expect_in("${_junit}" "expected non-zero exit; stderr=NEW-ALARM-SCHEDULED")
elseif(MODE STREQUAL "timeout")
  configure_adopter(properties
    "add_intake_checks(${_tool} CHECKER [==[${CHECKER}]==] CHECKS stdin_body_accepted)
     add_intake_checks(${_tool} CHECKER [==[${CHECKER}]==] CHECKS stdin_body_accepted
                       PREFIX short. TIMEOUT 7)")
  if(NOT configure_status EQUAL 0)
    message(FATAL_ERROR "configure failed (${configure_status}):\n${configure_output}")
  endif()
  execute_process(COMMAND ${CMAKE_CTEST_COMMAND} --test-dir "${WORK_DIR}/properties/build"
                          --show-only=json-v1
                  RESULT_VARIABLE _status OUTPUT_VARIABLE _json ERROR_VARIABLE _err)
  if(NOT _status EQUAL 0)
    message(FATAL_ERROR "ctest --show-only failed (${_status}): ${_err}")
  endif()
  if(CMAKE_VERSION VERSION_LESS 3.27)
    set(_signal_expected FALSE)
  else()
    set(_signal_expected TRUE)
  endif()
  string(JSON _count LENGTH "${_json}" tests)
  if(NOT _count EQUAL 2)
    message(FATAL_ERROR "expected two tests, got ${_count}:\n${_json}")
  endif()
  math(EXPR _last "${_count} - 1")
  foreach(_index RANGE ${_last})
    string(JSON _test GET "${_json}" tests ${_index} name)
    string(JSON _properties GET "${_json}" tests ${_index} properties)
    string(JSON _property_count LENGTH "${_properties}")
    math(EXPR _property_last "${_property_count} - 1")
    set(_timeout "")
    set(_signal "")
    foreach(_p RANGE ${_property_last})
      string(JSON _pname GET "${_properties}" ${_p} name)
      string(JSON _pvalue GET "${_properties}" ${_p} value)
      if(_pname STREQUAL "TIMEOUT")
        set(_timeout "${_pvalue}")
      elseif(_pname STREQUAL "TIMEOUT_SIGNAL_NAME")
        set(_signal "${_pvalue}")
      endif()
    endforeach()
    if(_test STREQUAL "intake.stdin_body_accepted")
      set(_want 300)
    else()
      set(_want 7)
    endif()
    if(NOT _timeout EQUAL _want)
      message(FATAL_ERROR "${_test}: TIMEOUT is \"${_timeout}\", expected ${_want}:\n${_json}")
    endif()
    if(_signal_expected AND NOT _signal STREQUAL "SIGTERM")
      message(FATAL_ERROR "${_test}: TIMEOUT_SIGNAL_NAME is \"${_signal}\", expected SIGTERM")
    elseif(NOT _signal_expected AND NOT _signal STREQUAL "")
      message(FATAL_ERROR "${_test}: CMake ${CMAKE_VERSION} got TIMEOUT_SIGNAL_NAME ${_signal}")
    endif()
    message(STATUS "${_test}: TIMEOUT ${_timeout}, timeout signal \"${_signal}\"")
  endforeach()

  # A jov that hangs far longer than the test may run.
  configure_adopter(hang
    "add_intake_checks(${_tool} CHECKER [==[${CHECKER}]==] CHECKS stdin_body_accepted TIMEOUT 2
                       ENVIRONMENT FAKE_JOV_SLEEP_MS=15000 FAKE_JOV_READ_STDIN=none)")
  if(NOT configure_status EQUAL 0)
    message(FATAL_ERROR "configure failed (${configure_status}):\n${configure_output}")
  endif()
  set(_tmp "${WORK_DIR}/tmp")
  file(MAKE_DIRECTORY "${_tmp}")
  # Through files: the hanging jov outlives a killed checker.
  execute_process(COMMAND ${CMAKE_COMMAND} -E env "TMPDIR=${_tmp}"
                          ${CMAKE_CTEST_COMMAND} --test-dir "${WORK_DIR}/hang/build"
                          --output-on-failure
                  RESULT_VARIABLE _status
                  OUTPUT_FILE "${WORK_DIR}/hang.out" ERROR_FILE "${WORK_DIR}/hang.err")
  file(READ "${WORK_DIR}/hang.out" _log)
  if(_status EQUAL 0)
    message(FATAL_ERROR "a hanging jov passed:\n${_log}")
  endif()
  if(NOT _log MATCHES "intake\\.stdin_body_accepted \\.+\\*\\*\\*Timeout")
    message(FATAL_ERROR "the log does not name the timed-out check:\n${_log}")
  endif()
  message(STATUS "the log: ${_log}")
  file(GLOB _left RELATIVE "${_tmp}" "${_tmp}/*")
  if(_signal_expected)
    if(_left)
      message(FATAL_ERROR "the timed-out run left [${_left}] in its temporary directory")
    endif()
  else()
    message(STATUS "CMake ${CMAKE_VERSION} kills a timed-out checker outright; "
                   "left in the temporary directory: [${_left}]")
  endif()
else()
  message(FATAL_ERROR "intake_checks_function: no MODE \"${MODE}\"")
endif()

file(REMOVE_RECURSE "${WORK_DIR}")
