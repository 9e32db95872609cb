# The developer scripts in scripts/, run on scratch copies of the tree.
if(NOT WIN32)
  add_test(NAME run_script_errors
           COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${CMAKE_SOURCE_DIR}
                   -DWORK_DIR=${CMAKE_BINARY_DIR}/run-script-errors
                   -P ${CMAKE_SOURCE_DIR}/tests/e2e/run_script_errors.cmake)
  set_tests_properties(run_script_errors PROPERTIES LABELS "e2e;slow" TIMEOUT 600)
endif()
