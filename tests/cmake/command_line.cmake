# The command-line tests launch the probe fixture in fresh processes.
add_dependencies(command_line_test command_line_probe)
