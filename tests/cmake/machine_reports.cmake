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

# A run tally holds an optional run log; until this platform's file service
# exists, the report tests get a stand-in for the one member they need.
if(WIN32)
  set(_fs_source ${CMAKE_SOURCE_DIR}/platform/win32/fs.cpp)
else()
  set(_fs_source ${CMAKE_SOURCE_DIR}/platform/posix/fs.cpp)
endif()
foreach(_target IN ITEMS json_report_test junit_report_test)
  if(TARGET ${_target} AND NOT EXISTS ${_fs_source})
    target_sources(${_target} PRIVATE ${CMAKE_SOURCE_DIR}/tests/support/output_file_stand_in.cpp)
  endif()
endforeach()

# Programs of the Windows build start at wmain; GoogleTest's main is never
# called there.
if(WIN32)
  foreach(_target IN ITEMS json_report_test junit_report_test report_numbers_test)
    if(TARGET ${_target})
      target_sources(${_target} PRIVATE ${CMAKE_SOURCE_DIR}/tests/support/gtest_wmain.cpp)
    endif()
  endforeach()
endif()
