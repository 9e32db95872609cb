# A run under a tight address-space limit ends (within a time limit, with a
# verdict or a message saying why) and leaves no home: native Linux builds,
# where RLIMIT_AS can be set for a child (tests/address_space_limits.py).
# Labelled memory, with the other tests a sanitizer's reservations break.
find_package(Python3 COMPONENTS Interpreter)
if(Python3_Interpreter_FOUND AND NOT INTAKE_WINE_TESTS AND CMAKE_SYSTEM_NAME STREQUAL "Linux"
   AND TARGET new_alarm_intake AND TARGET fake_jov)
  add_test(NAME address_space_limits
           COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/address_space_limits.py
                   --bin ${CMAKE_BINARY_DIR}/bin)
  set_tests_properties(address_space_limits PROPERTIES
    LABELS "e2e;memory" SKIP_RETURN_CODE 77 TIMEOUT 900)
endif()
