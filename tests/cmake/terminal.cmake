# The terminal layer's extra tests.

# Every entry of the installed terminfo database against ncurses' tput
# (POSIX only: it runs tput).
if(NOT WIN32)
  add_executable(terminfo_database_test ${CMAKE_CURRENT_SOURCE_DIR}/terminfo/terminfo_database_test.cpp)
  target_link_libraries(terminfo_database_test PRIVATE intake_harness GTest::gtest_main)
  add_test(NAME terminfo_database_test COMMAND terminfo_database_test)
  set_tests_properties(terminfo_database_test PROPERTIES LABELS "terminfo;slow" TIMEOUT 600)
endif()
