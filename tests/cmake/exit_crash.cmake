# Early ends (report reader gone, interrupt), many at a time beside busy
# loops, each ending with its own status and never by a crash
# (tests/exit_crash.py). The short form runs in the default set and prints
# its figures; the long one, thousands of ends of each kind, only when
# configured with INTAKE_LONG_TESTS=ON, labelled "slow" and "long".
find_package(Python3 COMPONENTS Interpreter)
if(NOT Python3_Interpreter_FOUND)
  return()
endif()

set(_crash_script ${CMAKE_CURRENT_SOURCE_DIR}/exit_crash.py)
set(_crash_args --checker ${CMAKE_BINARY_DIR}/bin/new_alarm_intake${INTAKE_EXE_SUFFIX}
                --tool ${CMAKE_BINARY_DIR}/bin/fixtures/faulty_jov${INTAKE_EXE_SUFFIX})
set(_crash_labels e2e)
if(INTAKE_WINE_TESTS)
  list(APPEND _crash_labels wine)
  list(APPEND _crash_args --windows)
endif()

add_test(NAME exit_crash COMMAND ${Python3_EXECUTABLE} ${_crash_script} ${_crash_args} --runs 300)
set_tests_properties(exit_crash PROPERTIES LABELS "${_crash_labels}" TIMEOUT 300)
if(INTAKE_WINE_TESTS)
  set_tests_properties(exit_crash PROPERTIES FIXTURES_REQUIRED wine)
endif()
if(INTAKE_LONG_TESTS)
  add_test(NAME exit_crash_long
           COMMAND ${Python3_EXECUTABLE} ${_crash_script} ${_crash_args} --runs 7000)
  set_tests_properties(exit_crash_long PROPERTIES LABELS "${_crash_labels};slow;long" TIMEOUT 3600)
  if(INTAKE_WINE_TESTS)
    set_tests_properties(exit_crash_long PROPERTIES FIXTURES_REQUIRED wine)
  endif()
endif()
