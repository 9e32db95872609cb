# add_intake_checks() in this build, as another project uses it: one CTest
# test per check, each running `new_alarm_intake --exact <name>`.
if(TARGET new_alarm_intake AND TARGET jov AND TARGET fake_jov)
  set(_ctest_labels e2e)
  if(INTAKE_WINE_TESTS)
    list(APPEND _ctest_labels wine)
  endif()

  # The reference jov passes every check.
  add_intake_checks(TARGET jov PREFIX reference_jov. LABELS ${_ctest_labels} reference
                    TEST_LIST _reference_tests)

  # A jov that schedules whatever it gets passes the two intake checks and
  # fails the rejection check, and each test runs its own check alone.
  add_intake_checks(TARGET fake_jov PREFIX lenient_jov. LABELS ${_ctest_labels}
                    ENVIRONMENT FAKE_JOV_STDERR=NEW-ALARM-SCHEDULED TEST_LIST _lenient_tests)
  set_tests_properties(lenient_jov.positional_mangled_body_rejected PROPERTIES WILL_FAIL TRUE)

  # A name that selects no check fails instead of passing empty.
  add_intake_checks(TARGET jov PREFIX misnamed. CHECKS stdin_body LABELS ${_ctest_labels}
                    TEST_LIST _misnamed_tests)
  set_tests_properties(misnamed.stdin_body PROPERTIES WILL_FAIL TRUE)

  # The exported list of checks is the checker's own listing.
  add_test(NAME intake_check_names_match_listing
           COMMAND ${CMAKE_COMMAND} "-DEMULATOR=${CMAKE_CROSSCOMPILING_EMULATOR}"
                   -DPROGRAM=$<TARGET_FILE:new_alarm_intake> "-DNAMES=${INTAKE_CHECK_NAMES}"
                   -P ${CMAKE_SOURCE_DIR}/tests/e2e/expect_listing.cmake)
  set_tests_properties(intake_check_names_match_listing PROPERTIES LABELS "${_ctest_labels}")

  if(INTAKE_WINE_TESTS)
    set_tests_properties(${_reference_tests} ${_lenient_tests} ${_misnamed_tests}
                         intake_check_names_match_listing PROPERTIES FIXTURES_REQUIRED wine)
  endif()
endif()

# Every source of this build is compiled with the project's warnings, now
# that the libraries no longer pass them on.
add_test(NAME warnings_cover_every_source
         COMMAND ${CMAKE_COMMAND} -DCOMMANDS=${CMAKE_BINARY_DIR}/compile_commands.json
                 -DSOURCE_DIR=${CMAKE_SOURCE_DIR} -DBINARY_DIR=${CMAKE_BINARY_DIR}
                 -P ${CMAKE_SOURCE_DIR}/tests/e2e/expect_warnings_everywhere.cmake)
set_tests_properties(warnings_cover_every_source PROPERTIES LABELS unit)
