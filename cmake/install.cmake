# Installation and the CMake package another project finds with
# find_package(new_alarm_intake). Three components:
#   checker         the checker executable             (intake::new_alarm_intake)
#   development     the harness libraries and headers  (intake::util, intake::platform,
#                                                       intake::harness)
#   reference_tool  the reference jov, only on request (intake::jov); it is not part
#                   of a plain install, so that it never shadows a real jov on PATH:
#                   cmake --install <build> --component reference_tool
# Each component has an export set of its own, so that a prefix holding only
# some of them still gives a package that loads.

include(CMakePackageConfigHelpers)

set(INTAKE_PACKAGE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/new_alarm_intake)

if(TARGET new_alarm_intake)
  install(TARGETS new_alarm_intake EXPORT new_alarm_intakeCheckerTargets
          RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT checker)
  install(EXPORT new_alarm_intakeCheckerTargets NAMESPACE intake::
          DESTINATION ${INTAKE_PACKAGE_DIR} COMPONENT checker)
endif()

if(TARGET jov)
  install(TARGETS jov EXPORT new_alarm_intakeReferenceToolTargets
          RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT reference_tool EXCLUDE_FROM_ALL)
  install(EXPORT new_alarm_intakeReferenceToolTargets NAMESPACE intake::
          DESTINATION ${INTAKE_PACKAGE_DIR} COMPONENT reference_tool EXCLUDE_FROM_ALL)
endif()

set_target_properties(intake_util PROPERTIES EXPORT_NAME util)
set_target_properties(intake_platform PROPERTIES EXPORT_NAME platform)
set_target_properties(intake_harness PROPERTIES EXPORT_NAME harness)
install(TARGETS intake_util intake_platform intake_harness EXPORT new_alarm_intakeHarnessTargets
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development)
install(EXPORT new_alarm_intakeHarnessTargets NAMESPACE intake::
        DESTINATION ${INTAKE_PACKAGE_DIR} COMPONENT development)

# The neutral headers only: the platform implementations stay private.
# The harness keeps its rooms (harness/report/, harness/terminal/, ...).
foreach(_dir util platform harness harness/cli harness/exec harness/run harness/report
        harness/terminal)
  file(GLOB _headers CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${_dir}/*.h)
  install(FILES ${_headers} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/new_alarm_intake/${_dir}
          COMPONENT development)
endforeach()

# The package files: the configuration, its version, and the CTest function.
# Both the checker and the development component need them.
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/new_alarm_intakeConfig.cmake.in
                              ${PROJECT_BINARY_DIR}/package/new_alarm_intakeConfig.cmake
                              INSTALL_DESTINATION ${INTAKE_PACKAGE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/package/new_alarm_intakeConfigVersion.cmake
                                 COMPATIBILITY SameMinorVersion)
foreach(_component checker development)
  install(FILES ${PROJECT_BINARY_DIR}/package/new_alarm_intakeConfig.cmake
                ${PROJECT_BINARY_DIR}/package/new_alarm_intakeConfigVersion.cmake
                ${PROJECT_SOURCE_DIR}/cmake/add_intake_checks.cmake
          DESTINATION ${INTAKE_PACKAGE_DIR} COMPONENT ${_component})
endforeach()
