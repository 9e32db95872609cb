# The early exit and a check caught between making its home and starting
# its tool (tests/unit/checks/isolated_home_exit_test.cpp, with the
# exit_before_launch fixture, which prepares launches as the checks do).
if(TARGET exit_before_launch)
  target_link_libraries(exit_before_launch PRIVATE intake_checks)
endif()
if(TARGET isolated_home_exit_test)
  add_dependencies(isolated_home_exit_test exit_before_launch)
  if(TARGET jov)
    add_dependencies(isolated_home_exit_test jov)
  endif()
endif()

# The exit waits for the removals handed to the background
# (exit_after_release).
if(TARGET exit_after_release)
  target_link_libraries(exit_after_release PRIVATE intake_checks)
endif()
if(TARGET isolated_home_exit_test)
  add_dependencies(isolated_home_exit_test exit_after_release)
endif()
