# The tree removal tests run the hostile-tree fixture and, natively, the
# checker with it as its tool.
add_dependencies(tree_removal_test tree_swapping_jov new_alarm_intake)
if(INTAKE_WINE_TESTS)
  set_tests_properties(tree_removal_test PROPERTIES TIMEOUT 900)
endif()
