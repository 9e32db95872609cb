# The machine-readable report tests check every JSON line with a real JSON
# parser (the header-only nlohmann-json3-dev package). The cross compiler
# does not search the host's include directory, so the parser's headers are
# offered through a directory of their own.
find_path(INTAKE_NLOHMANN_JSON_DIR nlohmann/json.hpp
          PATHS /usr/include /usr/local/include NO_CMAKE_FIND_ROOT_PATH NO_DEFAULT_PATH)
if(INTAKE_NLOHMANN_JSON_DIR)
  set(_json_include ${CMAKE_BINARY_DIR}/test-parsers/include)
  file(MAKE_DIRECTORY ${_json_include})
  if(NOT EXISTS ${_json_include}/nlohmann)
    file(CREATE_LINK ${INTAKE_NLOHMANN_JSON_DIR}/nlohmann ${_json_include}/nlohmann SYMBOLIC)
  endif()
  set(_have_json_parser 1)
else()
  message(WARNING "nlohmann/json.hpp not found (Debian: nlohmann-json3-dev): "
                  "the JSON report tests will not parse their lines")
  set(_have_json_parser 0)
endif()

if(TARGET json_report_test)
  target_compile_definitions(json_report_test PRIVATE INTAKE_HAVE_JSON_PARSER=${_have_json_parser})
  if(_have_json_parser)
    target_include_directories(json_report_test SYSTEM PRIVATE ${_json_include})
  endif()
endif()

# End to end: the sample program writes through the real standard output,
# natively or under Wine, and Python's parsers and xmllint judge the stream.
find_program(INTAKE_PYTHON3 NAMES python3)
find_program(INTAKE_XMLLINT NAMES xmllint)
if(TARGET report_samples)
  if(INTAKE_PYTHON3 AND INTAKE_XMLLINT)
    set(_launcher "")
    set(_labels e2e)
    if(INTAKE_WINE_TESTS)
      set(_launcher ${CMAKE_CROSSCOMPILING_EMULATOR})
      list(APPEND _labels wine)
    endif()
    foreach(_format IN ITEMS json junit)
      add_test(NAME machine_reports_${_format}_e2e
               COMMAND ${INTAKE_PYTHON3} ${CMAKE_CURRENT_SOURCE_DIR}/e2e/check_report_samples.py
                       ${_format} ${_launcher} $<TARGET_FILE:report_samples>)
      set_tests_properties(machine_reports_${_format}_e2e PROPERTIES LABELS "${_labels}")
      if(INTAKE_WINE_TESTS)
        set_tests_properties(machine_reports_${_format}_e2e PROPERTIES
          FIXTURES_REQUIRED wine ENVIRONMENT "WINEDEBUG=-all")
      endif()
    endforeach()
  else()
    message(WARNING "python3 or xmllint missing: the end-to-end report checks are not registered")
  endif()
endif()
