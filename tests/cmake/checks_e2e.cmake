# The built checker against the reference tool of the same build, and
# against tools that must make it fail.
if(TARGET new_alarm_intake AND TARGET jov)
  set(_checks_env "CHECK_TOOL_EXE_jov=${INTAKE_NATIVE_JOV}")
  set(_checks_labels "e2e;reference")
  if(INTAKE_WINE_TESTS)
    list(APPEND _checks_env "WINEDEBUG=-all")
    list(APPEND _checks_labels wine)
  endif()
  add_test(NAME checks_e2e_reference COMMAND new_alarm_intake)
  set_tests_properties(checks_e2e_reference PROPERTIES
    LABELS "${_checks_labels}" ENVIRONMENT "${_checks_env}")

  # A tool that is not there fails every check, and the run ends with 101.
  intake_native_path(_missing_jov "${CMAKE_BINARY_DIR}/no-such-dir/jov${INTAKE_EXE_SUFFIX}")
  set(_missing_env "CHECK_TOOL_EXE_jov=${_missing_jov}")
  if(INTAKE_WINE_TESTS)
    list(APPEND _missing_env "WINEDEBUG=-all")
  endif()
  add_test(NAME checks_e2e_missing_tool
           COMMAND ${CMAKE_COMMAND}
                   "-DEMULATOR=${CMAKE_CROSSCOMPILING_EMULATOR}"
                   -DPROGRAM=$<TARGET_FILE:new_alarm_intake>
                   -DSTATUS=101
                   -DEXPECT=stdin_body_accepted
                   -P ${CMAKE_SOURCE_DIR}/tests/e2e/expect_exit_status.cmake)
  set_tests_properties(checks_e2e_missing_tool PROPERTIES
    LABELS "${_checks_labels}" ENVIRONMENT "${_missing_env}")

  if(INTAKE_WINE_TESTS)
    set_tests_properties(checks_e2e_reference checks_e2e_missing_tool PROPERTIES
      FIXTURES_REQUIRED wine)
  endif()
endif()

# Removing a scratch home must get through directories that its owner may
# not write or list, which a test run by root never meets: run those tests
# once more as an unprivileged user when the suite runs as root.
if(NOT WIN32 AND TARGET isolated_home_test)
  find_program(_checks_setpriv setpriv)
  execute_process(COMMAND id -u OUTPUT_VARIABLE _checks_uid OUTPUT_STRIP_TRAILING_WHITESPACE
                  ERROR_QUIET)
  if(_checks_setpriv AND _checks_uid STREQUAL "0")
    add_test(NAME isolated_home_unprivileged
             COMMAND ${_checks_setpriv} --reuid=65534 --regid=65534 --clear-groups
                     $<TARGET_FILE:isolated_home_test>
                     --gtest_filter=IsolatedHomeTest.*:BuildTargetCommandTest.*)
    set_tests_properties(isolated_home_unprivileged PROPERTIES
      LABELS unit ENVIRONMENT "TMPDIR=/tmp;CHECK_TOOL_EXE_jov=${INTAKE_NATIVE_JOV}")
  endif()
endif()
