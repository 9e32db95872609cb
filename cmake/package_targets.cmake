# What the installed package gives another project, given by this build
# itself: the intake:: names of the checker and the libraries, the names of
# the checks and add_intake_checks(). This build registers its own checks
# with them, and a project that pulls this one in with add_subdirectory or
# FetchContent uses them as it would use the installed package.

# The checks this program registers, in registry order, read from the
# list the registry is built from. Another project's build registers one
# test per name without running the checker, which a cross build could
# not do.
include(${CMAKE_CURRENT_LIST_DIR}/check_names.cmake)
intake_read_check_names(${PROJECT_SOURCE_DIR}/checks/check_list.inc INTAKE_CHECK_NAMES)
# A change to the list configures again (once for the whole build, so
# checks/ does not list it a second time).
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
             ${PROJECT_SOURCE_DIR}/checks/check_list.inc)

# Cache entries rather than variables: an including project reads them from
# its own directories, and FetchContent adds this one from inside a function,
# where a variable of the parent scope would not reach the caller.
set(new_alarm_intake_CHECK_NAMES ${INTAKE_CHECK_NAMES} CACHE INTERNAL "")
set(new_alarm_intake_TARGET_TRIPLE "${INTAKE_TARGET_TRIPLE}" CACHE INTERNAL "")
set(new_alarm_intake_RUNNER_VARIABLE "${INTAKE_RUNNER_VARIABLE}" CACHE INTERNAL "")
set(new_alarm_intake_JOV_BUILD_PATH "${JOV_BUILD_PATH}" CACHE INTERNAL "")

if(TARGET new_alarm_intake)
  add_executable(intake::new_alarm_intake ALIAS new_alarm_intake)
endif()
if(TARGET jov)
  add_executable(intake::jov ALIAS jov)
endif()
add_library(intake::util ALIAS intake_util)
add_library(intake::platform ALIAS intake_platform)
add_library(intake::harness ALIAS intake_harness)

include(${CMAKE_CURRENT_LIST_DIR}/add_intake_checks.cmake)
