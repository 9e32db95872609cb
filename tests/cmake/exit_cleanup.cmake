# A run that ends early (report reader gone, run log unwritable, colour
# expansion error, interrupt) leaves no scratch home behind
# (tests/exit_cleanup.py). The short form runs in the default set; the long
# one, many more runs, is "slow".
find_package(Python3 COMPONENTS Interpreter)
if(NOT Python3_Interpreter_FOUND)
  return()
endif()
find_program(INTAKE_TIC tic)
if(NOT INTAKE_TIC)
  message(STATUS "tic not found: no exit cleanup tests")
  return()
endif()

set(_exit_script ${CMAKE_CURRENT_SOURCE_DIR}/exit_cleanup.py)
set(_exit_args --checker ${CMAKE_BINARY_DIR}/bin/new_alarm_intake${INTAKE_EXE_SUFFIX}
               --fixture ${CMAKE_BINARY_DIR}/bin/fixtures/faulty_jov${INTAKE_EXE_SUFFIX})
set(_exit_labels e2e)
set(_exit_flags)
set(_exit_runs 20)
if(INTAKE_WINE_TESTS)
  list(APPEND _exit_labels wine)
  set(_exit_flags --windows)
  set(_exit_runs 6)
endif()

add_test(NAME exit_cleanup COMMAND ${Python3_EXECUTABLE} ${_exit_script} ${_exit_args} ${_exit_flags} --runs ${_exit_runs})
add_test(NAME exit_cleanup_long COMMAND ${Python3_EXECUTABLE} ${_exit_script} ${_exit_args} ${_exit_flags} --runs 200)
set_tests_properties(exit_cleanup PROPERTIES LABELS "${_exit_labels}" SKIP_RETURN_CODE 77 TIMEOUT 300)
set_tests_properties(exit_cleanup_long PROPERTIES LABELS "${_exit_labels};slow" SKIP_RETURN_CODE 77 TIMEOUT 1800)
if(INTAKE_WINE_TESTS)
  set_tests_properties(exit_cleanup exit_cleanup_long PROPERTIES FIXTURES_REQUIRED wine)
endif()
