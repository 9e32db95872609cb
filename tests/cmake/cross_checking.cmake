# Cross checking from the Linux host, as the README's "Cross checking"
# section shows it: the Linux checker running a Windows jov.exe through the
# launcher wrapper, and the Windows checker under Wine. Both run the
# README's own commands and need the Windows build; they are skipped, with
# the reason, while it is missing.
if(NOT WIN32 AND TARGET new_alarm_intake)
  set(INTAKE_WINDOWS_BUILD_DIR "${CMAKE_SOURCE_DIR}/build/windows" CACHE PATH
      "A Windows build of this project, for the cross-checking tests")
  find_program(INTAKE_WINE NAMES wine)
  find_program(INTAKE_PYTHON3 NAMES python3)
  find_program(INTAKE_HOST_WINESERVER NAMES wineserver
               HINTS /usr/lib/wine /usr/lib/x86_64-linux-gnu/wine)
  if(INTAKE_PYTHON3)
    # Runs the fenced commands of a README section against the builds.
    set(INTAKE_README_RUNNER
        ${INTAKE_PYTHON3} ${CMAKE_SOURCE_DIR}/tests/e2e/readme_commands.py
        ${CMAKE_SOURCE_DIR}/README.md --linux-build ${CMAKE_BINARY_DIR}
        --windows-build ${INTAKE_WINDOWS_BUILD_DIR})
  endif()
  if(INTAKE_WINE AND INTAKE_PYTHON3 AND INTAKE_HOST_WINESERVER)
    # One persistent wineserver, as in the Windows build's own tests.
    add_test(NAME host_wineserver_start
             COMMAND sh -c "'${INTAKE_HOST_WINESERVER}' -p30 </dev/null >/dev/null 2>&1; exit 0")
    set_tests_properties(host_wineserver_start PROPERTIES FIXTURES_SETUP host_wine LABELS wine)
    foreach(_case IN ITEMS "1;linux_checker_windows_jov" "2;windows_checker_under_wine")
      list(GET _case 0 _block)
      list(GET _case 1 _name)
      add_test(NAME cross_checking_${_name}
               COMMAND ${INTAKE_README_RUNNER} "Cross checking" --block ${_block}
                       --expect "test result: ok. 3 passed; 0 failed")
      set_tests_properties(cross_checking_${_name} PROPERTIES
        LABELS "e2e;wine" FIXTURES_REQUIRED host_wine
        ENVIRONMENT_MODIFICATION "WINEDEBUG=unset:" SKIP_REGULAR_EXPRESSION "skipped: ")
    endforeach()

    # The same through add_intake_checks and its launcher wrapper, one test
    # per check; registered when the Windows jov.exe exists at configure time.
    set(_windows_jov "${INTAKE_WINDOWS_BUILD_DIR}/bin/jov.exe")
    if(EXISTS "${_windows_jov}")
      add_intake_checks(TARGET "${_windows_jov}" RUNNER ${INTAKE_WINE} PREFIX windows_jov.
                        LABELS e2e wine TEST_LIST _windows_jov_tests)
      set_tests_properties(${_windows_jov_tests} PROPERTIES FIXTURES_REQUIRED host_wine)
    else()
      message(STATUS "No ${_windows_jov} yet: the windows_jov.* tests are not registered")
    endif()
  else()
    message(WARNING "wine, wineserver or python3 missing: no cross-checking tests")
  endif()
endif()
