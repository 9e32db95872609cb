# A check that fails with megabytes of captured output: its reports stay
# byte for byte what they were, natively and under Wine; and (natively, as
# only Linux tells the peak of a child) the harness's peak memory stays
# within a small multiple of the bytes captured. The memory test runs a
# check that captures 128 MiB: labelled slow and memory.
find_package(Python3 COMPONENTS Interpreter)
if(Python3_Interpreter_FOUND AND TARGET new_alarm_intake AND TARGET fake_jov)
  set(_big_args --bin ${CMAKE_BINARY_DIR}/bin)
  set(_big_labels e2e)
  if(INTAKE_WINE_TESTS)
    list(APPEND _big_args --windows --launcher ${CMAKE_CROSSCOMPILING_EMULATOR})
    list(APPEND _big_labels wine)
  endif()
  add_test(NAME big_failure_report_bytes
           COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/big_failure_report.py
                   ${_big_args} --scratch ${CMAKE_BINARY_DIR}/e2e-scratch/big_failure_report)
  set_tests_properties(big_failure_report_bytes PROPERTIES LABELS "${_big_labels}" TIMEOUT 600)
  if(INTAKE_WINE_TESTS)
    set_tests_properties(big_failure_report_bytes PROPERTIES FIXTURES_REQUIRED wine)
  endif()
  if(NOT WIN32)
    add_test(NAME big_failure_memory
             COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/big_failure_report.py
                     ${_big_args} --memory
                     --scratch ${CMAKE_BINARY_DIR}/e2e-scratch/big_failure_memory)
    set_tests_properties(big_failure_memory PROPERTIES
      LABELS "e2e;slow;memory" SKIP_RETURN_CODE 77 TIMEOUT 600)
  endif()
endif()
