# The reports of the real checker and of the harness probe, judged from the
# outside by a Python driver (exact bytes, exit statuses, the run log, JSON
# read back by Python, JUnit checked by xmllint, colours through a terminal
# description compiled with tic). Under the Windows build the same driver
# runs the .exe programs under Wine.
find_program(INTAKE_PYTHON3 NAMES python3)
find_program(INTAKE_XMLLINT NAMES xmllint)
find_program(INTAKE_TIC NAMES tic)
if(TARGET new_alarm_intake AND TARGET jov AND TARGET fake_jov AND TARGET harness_probe)
  if(INTAKE_PYTHON3 AND INTAKE_XMLLINT AND INTAKE_TIC)
    set(_reports_args --bin ${CMAKE_BINARY_DIR}/bin)
    set(_reports_labels e2e reference)
    if(INTAKE_WINE_TESTS)
      list(APPEND _reports_args --windows --launcher ${CMAKE_CROSSCOMPILING_EMULATOR})
      list(APPEND _reports_labels wine)
    endif()
    set(_reports_cases parallel_pass serial_pass serial_label_at_start terse failing_pretty
                       failures_section_order shuffle_order report_time listing logfile
                       colour write_errors json junit machine_reports_with_logfile_and_fail_fast
                       hostile_failure_text time_limits
                       exit_statuses probe_sections)
    if(NOT INTAKE_WINE_TESTS)
      # A Linux pseudo-terminal is no Windows console.
      list(APPEND _reports_cases colour_auto_on_terminal no_color_on_terminal)
    endif()
    foreach(_case IN LISTS _reports_cases)
      add_test(NAME reports_e2e_${_case}
               COMMAND ${INTAKE_PYTHON3} ${CMAKE_SOURCE_DIR}/tests/e2e/run_reports_e2e.py
                       ${_reports_args} --only ${_case}
                       --scratch ${CMAKE_BINARY_DIR}/e2e-scratch/reports_${_case})
      set_tests_properties(reports_e2e_${_case} PROPERTIES LABELS "${_reports_labels}" TIMEOUT 600)
      if(INTAKE_WINE_TESTS)
        set_tests_properties(reports_e2e_${_case} PROPERTIES FIXTURES_REQUIRED wine)
      endif()
    endforeach()
    # A minute of waiting for the long-run notices.
    add_test(NAME reports_e2e_running_long
             COMMAND ${INTAKE_PYTHON3} ${CMAKE_SOURCE_DIR}/tests/e2e/run_reports_e2e.py
                     ${_reports_args} --only running_long
                     --scratch ${CMAKE_BINARY_DIR}/e2e-scratch/reports_running_long)
    set_tests_properties(reports_e2e_running_long PROPERTIES
      LABELS "${_reports_labels};slow" TIMEOUT 600)
    if(INTAKE_WINE_TESTS)
      set_tests_properties(reports_e2e_running_long PROPERTIES FIXTURES_REQUIRED wine)
    endif()
  else()
    message(WARNING "python3, xmllint or tic missing: the report end-to-end tests are not registered")
  endif()
endif()
