# Warning flags for every target of the project (not for third-party code).
add_library(intake_warnings INTERFACE)
target_compile_options(intake_warnings INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wsign-conversion
  -Wnon-virtual-dtor -Wold-style-cast -Wcast-align -Woverloaded-virtual
  -Wnull-dereference -Wdouble-promotion -Wformat=2 -Wimplicit-fallthrough)
if(INTAKE_WARNINGS_AS_ERRORS)
  target_compile_options(intake_warnings INTERFACE -Werror)
endif()

# Source positions in failure texts name files relative to the project root.
add_library(intake_common INTERFACE)
target_link_libraries(intake_common INTERFACE intake_warnings)
target_include_directories(intake_common INTERFACE ${PROJECT_SOURCE_DIR})
target_compile_definitions(intake_common INTERFACE
  "INTAKE_SOURCE_ROOT=\"${PROJECT_SOURCE_DIR}/\"")
if(WIN32)
  target_compile_definitions(intake_common INTERFACE UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0A00)
endif()

# The libraries another project may link (installed with the package). The
# warnings and definitions above stay their own; their users get only the
# include directory: the project root here, include/new_alarm_intake once
# installed. A static library's private dependencies still appear in its
# link interface, so intake_common is named for this build alone.
function(intake_library target)
  target_link_libraries(${target} PRIVATE $<BUILD_INTERFACE:intake_common>)
  target_include_directories(${target} PUBLIC
    $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}>
    $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}/new_alarm_intake>)
endfunction()

# Programs whose entry is wmain on Windows (the arguments as the C runtime
# parsed them, in UTF-16).
function(intake_wide_entry target)
  if(WIN32)
    target_link_options(${target} PRIVATE -municode)
  endif()
endfunction()
