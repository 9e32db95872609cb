# The built checker run as a child process against the scriptable fake tool
# and the reference one: its report, exit status and what the tool sees.
if(TARGET new_alarm_intake AND TARGET fake_jov AND TARGET jov)
  add_executable(intake_e2e_test ${CMAKE_SOURCE_DIR}/tests/e2e/intake_e2e_test.cpp)
  target_link_libraries(intake_e2e_test PRIVATE intake_checks intake_test_main)
  target_compile_definitions(intake_e2e_test PRIVATE
    "INTAKE_TEST_BIN_DIR=\"${INTAKE_NATIVE_BIN_DIR_LITERAL}\""
    "INTAKE_TEST_SOURCE_DIR=\"${INTAKE_NATIVE_SOURCE_DIR_LITERAL}\""
    "INTAKE_E2E_JOV_BUILD_PATH=\"${JOV_BUILD_PATH_ESCAPED}\""
    "INTAKE_E2E_RUNNER_VARIABLE=\"${INTAKE_RUNNER_VARIABLE}\"")
  add_dependencies(intake_e2e_test new_alarm_intake fake_jov jov)
  if(INTAKE_WINE_TESTS)
    add_test(NAME intake_e2e_test COMMAND intake_e2e_test)
    set_tests_properties(intake_e2e_test PROPERTIES
      LABELS "e2e;wine" FIXTURES_REQUIRED wine ENVIRONMENT "WINEDEBUG=-all" TIMEOUT 600)
  else()
    gtest_discover_tests(intake_e2e_test DISCOVERY_MODE PRE_TEST
      PROPERTIES LABELS e2e TIMEOUT 120)
  endif()
endif()
