# The checker ships as one self-contained executable. On Linux it is linked
# statically (position-independent where the toolchain can, so it keeps
# address-space randomisation): it then runs on any machine of the same
# architecture without the compiler's runtime libraries installed, and it
# starts in half the time, since the dynamic loader no longer resolves the
# C++ runtime's symbols at every start. Sanitizer and fuzz builds and memory-checker
# runs need the dynamic runtime, so they switch this off.
include(CheckCXXSourceCompiles)

if(CMAKE_SYSTEM_NAME STREQUAL "Linux" AND NOT CMAKE_CXX_FLAGS MATCHES "-fsanitize" AND NOT INTAKE_FUZZ)
  set(_self_contained_default ON)
else()
  set(_self_contained_default OFF)
endif()
option(INTAKE_STATIC_EXECUTABLE
       "Link the checker statically (Linux; off for sanitizer builds)"
       ${_self_contained_default})

set(INTAKE_STATIC_LINK_OPTIONS "")
if(INTAKE_STATIC_EXECUTABLE AND CMAKE_SYSTEM_NAME STREQUAL "Linux")
  foreach(_candidate "-static-pie" "-static" "-static-libstdc++;-static-libgcc")
    string(MAKE_C_IDENTIFIER "INTAKE_LINKS_${_candidate}" _result)
    set(CMAKE_REQUIRED_LINK_OPTIONS ${_candidate})
    check_cxx_source_compiles(
      "#include <thread>\nint main() { std::thread t([] {}); t.join(); }" ${_result})
    unset(CMAKE_REQUIRED_LINK_OPTIONS)
    if(${_result})
      set(INTAKE_STATIC_LINK_OPTIONS ${_candidate})
      break()
    endif()
  endforeach()
endif()

# Links `target` the way the shipped checker is linked.
function(intake_self_contained target)
  if(INTAKE_STATIC_LINK_OPTIONS)
    target_link_options(${target} PRIVATE ${INTAKE_STATIC_LINK_OPTIONS})
  endif()
endfunction()
