# Debug information beside the executables instead of in them. The image a
# user runs stays small (the Windows checker is a sixth of the size without
# its DWARF sections, and smaller images map and start faster under Wine),
# while a crash from a shipped build can still be read: every executable
# FILE gets FILE.debug with its debug sections, and the stripped image names
# that file in a .gnu_debuglink section, where debuggers look for it.
#
# On with INTAKE_SEPARATE_DEBUG_INFO (the windows-release preset): the code
# is compiled with -g on top of the build type's flags, and the link rule of
# every executable of the build splits its result. The debug files of the
# checker and the reference tool install with the `debug_info` component,
# only on request: cmake --install <build> --component debug_info
option(INTAKE_SEPARATE_DEBUG_INFO
       "Compile with debug information and keep it in FILE.debug beside each executable" OFF)

if(INTAKE_SEPARATE_DEBUG_INFO)
  if(NOT CMAKE_OBJCOPY)
    message(FATAL_ERROR "INTAKE_SEPARATE_DEBUG_INFO needs objcopy, which was not found")
  endif()
  add_compile_options(-g)
  set(CMAKE_CXX_LINK_EXECUTABLE
      "${CMAKE_CXX_LINK_EXECUTABLE}"
      "\"${CMAKE_OBJCOPY}\" --only-keep-debug <TARGET> <TARGET>.debug"
      "\"${CMAKE_OBJCOPY}\" --strip-debug --add-gnu-debuglink=<TARGET>.debug <TARGET>")
endif()

# Installs the debug file of each of the given executable targets.
function(intake_install_debug_info)
  if(NOT INTAKE_SEPARATE_DEBUG_INFO)
    return()
  endif()
  foreach(_target ${ARGN})
    if(TARGET ${_target})
      install(FILES $<TARGET_FILE:${_target}>.debug DESTINATION ${CMAKE_INSTALL_BINDIR}
              COMPONENT debug_info EXCLUDE_FROM_ALL)
    endif()
  endforeach()
endfunction()
