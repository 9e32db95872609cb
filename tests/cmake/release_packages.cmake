# The release archives cpack makes of this build, unpacked and run: the
# .tar.gz natively, the .zip of the Windows build under Wine.
if(TARGET new_alarm_intake AND TARGET jov AND EXISTS "${CMAKE_BINARY_DIR}/CPackConfig.cmake"
   AND CMAKE_OBJDUMP)
  if(WIN32)
    set(_release_archive zip)
  else()
    set(_release_archive tar.gz)
  endif()
  string(TOLOWER "${CMAKE_SYSTEM_NAME}-${CMAKE_SYSTEM_PROCESSOR}" _release_platform)
  add_test(NAME release_packages
           COMMAND ${CMAKE_COMMAND}
                   -DBUILD_DIR=${CMAKE_BINARY_DIR}
                   -DWORK_DIR=${CMAKE_BINARY_DIR}/release-packages
                   -DVERSION=${PROJECT_VERSION}
                   -DPLATFORM=${_release_platform}
                   -DARCHIVE=${_release_archive}
                   "-DEXE_SUFFIX=${INTAKE_EXE_SUFFIX}"
                   -DOBJDUMP=${CMAKE_OBJDUMP}
                   -DCPACK=${CMAKE_CPACK_COMMAND}
                   "-DEMULATOR=${CMAKE_CROSSCOMPILING_EMULATOR}"
                   -P ${CMAKE_SOURCE_DIR}/tests/e2e/release_packages.cmake)
  set_tests_properties(release_packages PROPERTIES LABELS e2e TIMEOUT 300)
  if(INTAKE_WINE_TESTS)
    set_tests_properties(release_packages PROPERTIES
      LABELS "e2e;wine" FIXTURES_REQUIRED wine ENVIRONMENT "WINEDEBUG=-all")
  endif()
endif()
