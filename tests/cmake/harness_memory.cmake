# The harness's memory per check, over the synthetic registry of
# bench_many_checks (native builds; the bench directory is added after the
# tests, so its program is named by path). Labelled memory: a sanitizer's
# shadow memory would break the bound.
find_package(Python3 COMPONENTS Interpreter)
if(NOT WIN32 AND Python3_Interpreter_FOUND AND INTAKE_BUILD_BENCHMARKS)
  add_test(NAME harness_memory_per_check
           COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/harness_memory.py
                   --bench ${CMAKE_BINARY_DIR}/bin/bench/bench_many_checks${INTAKE_EXE_SUFFIX})
  set_tests_properties(harness_memory_per_check PROPERTIES
    LABELS "e2e;slow;memory" SKIP_RETURN_CODE 77 TIMEOUT 600)
endif()
