# The report transcripts of a fixed set of runs against the baselines in
# tests/data/reports, one test per run (tests/e2e/report_baselines.py;
# scripts/update-baselines rewrites them after an intended change). The
# Windows build is compared with the same files, under Wine.
find_program(INTAKE_PYTHON3 NAMES python3)
find_program(INTAKE_TIC NAMES tic)
if(TARGET new_alarm_intake AND TARGET jov AND TARGET fake_jov AND TARGET harness_probe)
  if(INTAKE_PYTHON3 AND INTAKE_TIC)
    set(_baseline_script ${CMAKE_SOURCE_DIR}/tests/e2e/report_baselines.py)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${_baseline_script})
    execute_process(COMMAND ${INTAKE_PYTHON3} ${_baseline_script} --names
                    OUTPUT_VARIABLE _baseline_runs OUTPUT_STRIP_TRAILING_WHITESPACE
                    COMMAND_ERROR_IS_FATAL ANY)
    string(REPLACE "\n" ";" _baseline_runs "${_baseline_runs}")
    set(_baseline_args --bin ${CMAKE_BINARY_DIR}/bin)
    set(_baseline_labels e2e reference)
    if(INTAKE_WINE_TESTS)
      list(APPEND _baseline_args --windows --launcher ${CMAKE_CROSSCOMPILING_EMULATOR})
      list(APPEND _baseline_labels wine)
    endif()
    foreach(_run IN LISTS _baseline_runs)
      add_test(NAME report_baseline_${_run}
               COMMAND ${INTAKE_PYTHON3} ${_baseline_script} ${_baseline_args} --only ${_run}
                       --scratch ${CMAKE_BINARY_DIR}/e2e-scratch/report_baseline_${_run})
      set_tests_properties(report_baseline_${_run} PROPERTIES
        LABELS "${_baseline_labels}" TIMEOUT 600)
      if(INTAKE_WINE_TESTS)
        set_tests_properties(report_baseline_${_run} PROPERTIES FIXTURES_REQUIRED wine)
      endif()
    endforeach()
  else()
    message(WARNING "python3 or tic missing: the report baselines are not checked")
  endif()
endif()
