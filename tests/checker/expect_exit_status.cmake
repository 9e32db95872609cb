# Script mode: runs PROGRAM (through EMULATOR when set) and requires exit
# status STATUS and, when given, the text EXPECT on its standard output.
execute_process(COMMAND ${EMULATOR} ${PROGRAM}
                RESULT_VARIABLE _status
                OUTPUT_VARIABLE _out
                ERROR_VARIABLE _err)
if(NOT "${_status}" STREQUAL "${STATUS}")
  message(FATAL_ERROR "exit status ${_status}, expected ${STATUS}\nstdout:\n${_out}\nstderr:\n${_err}")
endif()
if(DEFINED EXPECT AND NOT EXPECT STREQUAL "")
  string(FIND "${_out}${_err}" "${EXPECT}" _at)
  if(_at EQUAL -1)
    message(FATAL_ERROR "\"${EXPECT}\" not in the output\nstdout:\n${_out}\nstderr:\n${_err}")
  endif()
endif()
