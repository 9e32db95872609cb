# Black-box checks of the harness's command line, settings and output
# capture: the real checker and the harness probe in fresh processes, judged
# by exit status and both standard streams (under Wine for the Windows build).
find_program(INTAKE_PYTHON3 NAMES python3)
if(TARGET new_alarm_intake AND TARGET harness_probe AND INTAKE_PYTHON3)
  set(_audit_args --source ${CMAKE_SOURCE_DIR} --bin ${CMAKE_BINARY_DIR}/bin
                  "--exe-suffix=${INTAKE_EXE_SUFFIX}")
  set(_audit_labels e2e)
  if(INTAKE_WINE_TESTS)
    list(APPEND _audit_args --windows)
    foreach(_part IN LISTS CMAKE_CROSSCOMPILING_EMULATOR)
      list(APPEND _audit_args --launcher ${_part})
    endforeach()
    list(APPEND _audit_labels wine)
  endif()
  foreach(_group IN ITEMS command_line settings capture)
    add_test(NAME harness_audit_${_group}
             COMMAND ${INTAKE_PYTHON3} ${CMAKE_CURRENT_SOURCE_DIR}/e2e/harness_audit.py
                     ${_group} ${_audit_args})
    set_tests_properties(harness_audit_${_group} PROPERTIES LABELS "${_audit_labels}")
    if(INTAKE_WINE_TESTS)
      set_tests_properties(harness_audit_${_group} PROPERTIES
        FIXTURES_REQUIRED wine ENVIRONMENT "WINEDEBUG=-all")
    endif()
  endforeach()
elseif(NOT INTAKE_PYTHON3)
  message(WARNING "python3 missing: the harness's black-box checks are not registered")
endif()
