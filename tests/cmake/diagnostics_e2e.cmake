# The checker's own diagnostics on standard error (a misspelt tool variable,
# kept homes and their repeat commands), with the checker, the fake tool
# and a real shell as child processes; natively and under Wine.
if(TARGET new_alarm_intake AND TARGET fake_jov AND TARGET jov)
  add_executable(diagnostics_e2e_test ${CMAKE_SOURCE_DIR}/tests/e2e/diagnostics_e2e_test.cpp)
  target_link_libraries(diagnostics_e2e_test PRIVATE intake_checks intake_test_main)
  target_compile_definitions(diagnostics_e2e_test PRIVATE
    "INTAKE_TEST_BIN_DIR=\"${INTAKE_NATIVE_BIN_DIR_LITERAL}\""
    "INTAKE_E2E_RUNNER_VARIABLE=\"${INTAKE_RUNNER_VARIABLE}\"")
  add_dependencies(diagnostics_e2e_test new_alarm_intake fake_jov jov)
  if(INTAKE_WINE_TESTS)
    add_test(NAME diagnostics_e2e_test COMMAND diagnostics_e2e_test)
    set_tests_properties(diagnostics_e2e_test PROPERTIES
      LABELS "e2e;wine" FIXTURES_REQUIRED wine ENVIRONMENT "WINEDEBUG=-all" TIMEOUT 600)
  else()
    gtest_discover_tests(diagnostics_e2e_test DISCOVERY_MODE PRE_TEST
      PROPERTIES LABELS e2e TIMEOUT 120)
  endif()
endif()

# The README's by-hand recipe for Windows, run by Wine's cmd against the
# Windows build (its POSIX form is one of the README transcripts).
if(NOT WIN32 AND TARGET new_alarm_intake AND INTAKE_PYTHON3 AND TEST host_wineserver_start)
  add_test(NAME readme_by_hand_windows
           COMMAND ${INTAKE_PYTHON3} ${CMAKE_SOURCE_DIR}/tests/e2e/readme_by_hand.py
                   ${CMAKE_SOURCE_DIR}/README.md --windows-build ${INTAKE_WINDOWS_BUILD_DIR})
  set_tests_properties(readme_by_hand_windows PROPERTIES
    LABELS "e2e;wine" FIXTURES_REQUIRED host_wine ENVIRONMENT "WINEDEBUG=-all"
    SKIP_REGULAR_EXPRESSION "skipped: ")
endif()
