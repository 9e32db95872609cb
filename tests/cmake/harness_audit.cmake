# Black-box checks of the harness: command line, settings, check execution,
# output capture and colour. The real checker and the harness probe run in
# fresh processes, judged by exit status and both standard streams (under
# Wine for the Windows build).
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
  # The terminal group compiles descriptions with tic and asks tput for the
  # bytes they should produce.
  find_program(INTAKE_TIC tic)
  find_program(INTAKE_INFOCMP infocmp)
  find_program(INTAKE_TPUT tput)
  set(_audit_groups command_line settings execution)
  if(INTAKE_TIC AND INTAKE_INFOCMP AND INTAKE_TPUT)
    list(APPEND _audit_groups terminal)
  endif()
  foreach(_group IN LISTS _audit_groups)
    add_test(NAME harness_audit_${_group}
             COMMAND ${INTAKE_PYTHON3} ${CMAKE_CURRENT_SOURCE_DIR}/e2e/harness_audit.py
                     ${_group} ${_audit_args})
    set(_labels ${_audit_labels})
    if(_group STREQUAL "terminal")
      list(APPEND _labels terminfo)
    endif()
    set_tests_properties(harness_audit_${_group} PROPERTIES LABELS "${_labels}")
    if(INTAKE_WINE_TESTS)
      set_tests_properties(harness_audit_${_group} PROPERTIES
        FIXTURES_REQUIRED wine ENVIRONMENT "WINEDEBUG=-all")
    endif()
  endforeach()
elseif(NOT INTAKE_PYTHON3)
  message(WARNING "python3 missing: the harness's black-box checks are not registered")
endif()
