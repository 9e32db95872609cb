# The checker in the surroundings its parent gives it (tests/surroundings.py):
# ending signals sent to the process group while the tools hang, the
# file-size limit, an ignored SIGCHLD, a non-blocking shared standard
# output, an environment entry without "=", and what the tools inherit.
# Natively every case; under Wine the console interrupt.
find_package(Python3 COMPONENTS Interpreter)
if(NOT Python3_Interpreter_FOUND)
  return()
endif()

set(_surroundings_args
  ${CMAKE_CURRENT_SOURCE_DIR}/surroundings.py
  --checker ${CMAKE_BINARY_DIR}/bin/new_alarm_intake${INTAKE_EXE_SUFFIX}
  --fixture ${CMAKE_BINARY_DIR}/bin/fixtures/faulty_jov${INTAKE_EXE_SUFFIX}
  --jov ${CMAKE_BINARY_DIR}/bin/jov${INTAKE_EXE_SUFFIX})
if(INTAKE_WINE_TESTS)
  add_test(NAME surroundings_console_interrupt
           COMMAND ${Python3_EXECUTABLE} ${_surroundings_args} --windows --runs 5)
  set_tests_properties(surroundings_console_interrupt PROPERTIES
    LABELS "e2e;wine" SKIP_RETURN_CODE 77 TIMEOUT 300 FIXTURES_REQUIRED wine)
elseif(NOT WIN32)
  foreach(_case IN ITEMS InterruptTest InheritedConditionsTest)
    add_test(NAME surroundings_${_case} COMMAND ${Python3_EXECUTABLE} ${_surroundings_args} ${_case})
    set_tests_properties(surroundings_${_case} PROPERTIES
      LABELS e2e SKIP_RETURN_CODE 77 TIMEOUT 300)
  endforeach()
endif()
