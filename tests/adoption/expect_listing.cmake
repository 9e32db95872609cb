# Script mode: PROGRAM --list (through EMULATOR when set) must name exactly
# the checks NAMES, in that order.
execute_process(COMMAND ${EMULATOR} ${PROGRAM} --list
                RESULT_VARIABLE _status OUTPUT_VARIABLE _out ERROR_VARIABLE _err)
if(NOT _status EQUAL 0)
  message(FATAL_ERROR "--list ended with ${_status}\n${_out}\n${_err}")
endif()
string(REGEX MATCHALL "[^\n]+: test" _lines "${_out}")
string(REPLACE ": test" "" _listed "${_lines}")
if(NOT "${_listed}" STREQUAL "${NAMES}")
  message(FATAL_ERROR "the listing names [${_listed}], the exported list [${NAMES}]\n${_out}")
endif()
