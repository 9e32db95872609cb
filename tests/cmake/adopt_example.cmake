# The example project examples/adopt, built and tested against this build
# installed to a scratch prefix: natively, or cross-built for Windows with
# its tests under Wine.
find_program(INTAKE_XMLLINT NAMES xmllint)
if(TARGET new_alarm_intake AND INTAKE_XMLLINT)
  set(_adopt_args
      -DBUILD_DIR=${CMAKE_BINARY_DIR}
      -DEXAMPLE_DIR=${CMAKE_SOURCE_DIR}/examples/adopt
      -DWORK_DIR=${CMAKE_BINARY_DIR}/adopt-example
      "-DGENERATOR=${CMAKE_GENERATOR}"
      "-DMAKE_PROGRAM=${CMAKE_MAKE_PROGRAM}"
      -DXMLLINT=${INTAKE_XMLLINT}
      "-DEXE_SUFFIX=${INTAKE_EXE_SUFFIX}")
  if(CMAKE_CROSSCOMPILING)
    list(APPEND _adopt_args "-DTOOLCHAIN_FILE=${CMAKE_TOOLCHAIN_FILE}"
                            "-DEMULATOR=${CMAKE_CROSSCOMPILING_EMULATOR}")
  else()
    list(APPEND _adopt_args "-DCXX_COMPILER=${CMAKE_CXX_COMPILER}")
  endif()
  add_test(NAME adopt_example
           COMMAND ${CMAKE_COMMAND} ${_adopt_args} -P ${CMAKE_SOURCE_DIR}/tests/e2e/adopt_example.cmake)
  set_tests_properties(adopt_example PROPERTIES LABELS e2e TIMEOUT 600)
  if(INTAKE_WINE_TESTS)
    set_tests_properties(adopt_example PROPERTIES
      LABELS "e2e;wine" FIXTURES_REQUIRED wine ENVIRONMENT "WINEDEBUG=-all")
  endif()
endif()
