# The layering rules, read from the #include lines of the product code, and
# the same scan against a copy with one planted violation at a time.
find_program(INTAKE_PYTHON3 NAMES python3)
if(INTAKE_PYTHON3)
  add_test(NAME include_rules
           COMMAND ${INTAKE_PYTHON3} ${CMAKE_CURRENT_SOURCE_DIR}/e2e/include_rules.py
                   --source ${CMAKE_SOURCE_DIR})
  add_test(NAME include_rules_catch_planted
           COMMAND ${INTAKE_PYTHON3} ${CMAKE_CURRENT_SOURCE_DIR}/e2e/include_rules.py
                   --source ${CMAKE_SOURCE_DIR}
                   --planted ${CMAKE_BINARY_DIR}/e2e-scratch/include_rules)
  set_tests_properties(include_rules include_rules_catch_planted PROPERTIES LABELS unit)
else()
  message(WARNING "python3 missing: the include rules are not checked")
endif()
