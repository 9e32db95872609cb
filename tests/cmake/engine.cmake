# The run-control tests start the harness probe fixture as a child process.
if(TARGET run_control_test AND TARGET harness_probe)
  add_dependencies(run_control_test harness_probe)
endif()
