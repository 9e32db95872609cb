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

  # The exported list of checks is the checker's own listing.
  add_test(NAME intake_check_names_match_listing
           COMMAND ${CMAKE_COMMAND} "-DEMULATOR=${CMAKE_CROSSCOMPILING_EMULATOR}"
                   -DPROGRAM=$<TARGET_FILE:new_alarm_intake> "-DNAMES=${INTAKE_CHECK_NAMES}"
                   -P ${CMAKE_SOURCE_DIR}/tests/e2e/expect_listing.cmake)
  set_tests_properties(intake_check_names_match_listing PROPERTIES LABELS "${_ctest_labels}")

  # add_intake_checks() in a project of its own: the names in CHECKS, and
  # the CTest timeout with a jov that hangs, in a folder whose name has a
  # space and a non-ASCII letter. The checker runs on this host, so a cross
  # build leaves them to the native one.
  if(NOT CMAKE_CROSSCOMPILING)
    foreach(_mode names timeout)
      add_test(NAME intake_checks_function_${_mode}
               COMMAND ${CMAKE_COMMAND} -DMODE=${_mode} -DSOURCE_DIR=${CMAKE_SOURCE_DIR}
                       "-DWORK_DIR=${CMAKE_BINARY_DIR}/intake checks function é ${_mode}"
                       -DCHECKER=$<TARGET_FILE:new_alarm_intake> -DFAKE_JOV=$<TARGET_FILE:fake_jov>
                       "-DNAMES=${INTAKE_CHECK_NAMES}" "-DGENERATOR=${CMAKE_GENERATOR}"
                       -P ${CMAKE_SOURCE_DIR}/tests/e2e/intake_checks_function.cmake)
      set_tests_properties(intake_checks_function_${_mode} PROPERTIES LABELS e2e TIMEOUT 120)
    endforeach()
  endif()

  if(INTAKE_WINE_TESTS)
    set_tests_properties(${_reference_tests} ${_lenient_tests}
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
