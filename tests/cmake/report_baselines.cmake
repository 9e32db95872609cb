# The report transcripts of a fixed set of runs against the baselines in
# tests/data/reports (tests/e2e/report_baselines.py; scripts/update-baselines
# rewrites them after an intended change). The Windows build is compared
# with the same files, under Wine.
find_program(INTAKE_PYTHON3 NAMES python3)
find_program(INTAKE_TIC NAMES tic)
if(TARGET new_alarm_intake AND TARGET jov AND TARGET fake_jov AND TARGET harness_probe)
  if(INTAKE_PYTHON3 AND INTAKE_TIC)
    set(_baseline_args --bin ${CMAKE_BINARY_DIR}/bin)
    set(_baseline_labels e2e reference)
    if(INTAKE_WINE_TESTS)
      list(APPEND _baseline_args --windows --launcher ${CMAKE_CROSSCOMPILING_EMULATOR})
      list(APPEND _baseline_labels wine)
    endif()
    add_test(NAME report_baselines
             COMMAND ${INTAKE_PYTHON3} ${CMAKE_SOURCE_DIR}/tests/e2e/report_baselines.py
                     ${_baseline_args} --scratch ${CMAKE_BINARY_DIR}/e2e-scratch/report_baselines)
    set_tests_properties(report_baselines PROPERTIES LABELS "${_baseline_labels}" TIMEOUT 600)
    if(INTAKE_WINE_TESTS)
      set_tests_properties(report_baselines PROPERTIES FIXTURES_REQUIRED wine)
    endif()
  else()
    message(WARNING "python3 or tic missing: the report baselines are not checked")
  endif()
endif()
