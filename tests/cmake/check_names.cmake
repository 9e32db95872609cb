# The check names the build and the package use are read from the list the
# registry is built from; a list the parse cannot read fully stops it with a
# message.
# (That the names equal the checker's own listing is checked with the
# package's tests in intake_ctest.cmake.)
add_test(NAME check_names_parse
         COMMAND ${CMAKE_COMMAND} -DMODULE=${CMAKE_SOURCE_DIR}/cmake/check_names.cmake
                 -DSCRATCH=${CMAKE_BINARY_DIR}/e2e-scratch/check_names
                 -P ${CMAKE_CURRENT_SOURCE_DIR}/e2e/read_check_names_cases.cmake)
set_tests_properties(check_names_parse PROPERTIES LABELS unit)
