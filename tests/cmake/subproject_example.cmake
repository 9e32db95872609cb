# The example project examples/subproject, which builds this source tree
# inside its own build: natively, or cross-built for Windows with its tests
# under Wine.
if(TARGET new_alarm_intake)
  set(_subproject_args
      -DSOURCE_DIR=${CMAKE_SOURCE_DIR}
      -DEXAMPLE_DIR=${CMAKE_SOURCE_DIR}/examples/subproject
      -DWORK_DIR=${CMAKE_BINARY_DIR}/subproject-example
      "-DGENERATOR=${CMAKE_GENERATOR}"
      "-DMAKE_PROGRAM=${CMAKE_MAKE_PROGRAM}"
      "-DEXE_SUFFIX=${INTAKE_EXE_SUFFIX}"
      "-DWINDOWS=${WIN32}")
  if(CMAKE_CROSSCOMPILING)
    list(APPEND _subproject_args "-DTOOLCHAIN_FILE=${CMAKE_TOOLCHAIN_FILE}"
                                 "-DEMULATOR=${CMAKE_CROSSCOMPILING_EMULATOR}")
  else()
    list(APPEND _subproject_args "-DCXX_COMPILER=${CMAKE_CXX_COMPILER}")
  endif()
  add_test(NAME subproject_example
           COMMAND ${CMAKE_COMMAND} ${_subproject_args}
                   -P ${CMAKE_SOURCE_DIR}/tests/e2e/subproject_example.cmake)
  set_tests_properties(subproject_example PROPERTIES LABELS "e2e;slow" TIMEOUT 900)
  if(INTAKE_WINE_TESTS)
    set_tests_properties(subproject_example PROPERTIES
      LABELS "e2e;slow;wine" FIXTURES_REQUIRED wine ENVIRONMENT "WINEDEBUG=-all")
  endif()
endif()

# The README's FetchContent snippet as written, fetching this repository's
# current commit; natively (the cross build's is the same snippet).
if(TARGET new_alarm_intake AND NOT CMAKE_CROSSCOMPILING)
  find_package(Git QUIET)
  if(GIT_EXECUTABLE)
    add_test(NAME readme_fetchcontent_snippet
             COMMAND ${CMAKE_COMMAND} -DREADME=${CMAKE_SOURCE_DIR}/README.md
                     -DSOURCE_DIR=${CMAKE_SOURCE_DIR}
                     -DWORK_DIR=${CMAKE_BINARY_DIR}/readme-fetchcontent
                     "-DGENERATOR=${CMAKE_GENERATOR}" "-DMAKE_PROGRAM=${CMAKE_MAKE_PROGRAM}"
                     "-DCXX_COMPILER=${CMAKE_CXX_COMPILER}" "-DGIT=${GIT_EXECUTABLE}"
                     -P ${CMAKE_SOURCE_DIR}/tests/e2e/readme_fetchcontent.cmake)
    set_tests_properties(readme_fetchcontent_snippet PROPERTIES
      LABELS "e2e;slow" TIMEOUT 900 SKIP_REGULAR_EXPRESSION "skipped: ")
  else()
    message(STATUS "readme_fetchcontent_snippet: no git found, so not registered")
  endif()
endif()
