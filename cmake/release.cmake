# The release archives a CI downloads, made by cpack from a built tree:
#   cpack --config <build>/CPackConfig.cmake
# One archive per component, named with the version and the platform:
#   new_alarm_intake-<version>-linux-x86_64-checker.tar.gz          (native build)
#   new_alarm_intake-<version>-linux-x86_64-reference_tool.tar.gz
#   new_alarm_intake-<version>-windows-x86_64-checker.zip           (Windows build)
#   new_alarm_intake-<version>-windows-x86_64-reference_tool.zip
# Each archive unpacks into one folder named after it (so that unpacking two
# side by side never mixes them) and comes with <archive>.sha256, the
# SHA-256 checksum in the form `sha256sum -c` reads.
# The checker archive holds bin/ with the checker and the CMake package (the
# checker part of it); the reference jov stays an archive of its own, as it
# is a component of its own in the install. The contents of both merged into
# one folder, the checker finds that jov beside itself.
# The executables are stripped on the way in: no debug information in the
# image, whatever the build type of the tree the archives come from (a
# release is made from a Release build).

string(TOLOWER "${CMAKE_SYSTEM_NAME}" _release_system)
set(CPACK_PACKAGE_NAME new_alarm_intake)
set(CPACK_PACKAGE_VENDOR "new_alarm_intake")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Acceptance checks of how jov new-alarm takes in an alarm body")
set(CPACK_PACKAGE_FILE_NAME
    "new_alarm_intake-${PROJECT_VERSION}-${_release_system}-${CMAKE_SYSTEM_PROCESSOR}")
if(WIN32)
  set(CPACK_GENERATOR ZIP)
else()
  set(CPACK_GENERATOR TGZ)
endif()
set(CPACK_ARCHIVE_COMPONENT_INSTALL ON)
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
set(CPACK_COMPONENT_INCLUDE_TOPLEVEL_DIRECTORY ON)
set(CPACK_PACKAGE_CHECKSUM SHA256)
set(CPACK_COMPONENTS_ALL checker reference_tool)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/packages)
# A source archive would take in the build directories under the tree.
set(CPACK_SOURCE_GENERATOR "")
include(CPack)
