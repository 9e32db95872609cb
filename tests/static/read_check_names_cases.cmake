# Script mode: the check list parse of cmake/check_names.cmake on small
# lists written to SCRATCH. A well-formed one gives its names in byte order;
# every malformed one stops the parse with its own message.

foreach(_var MODULE SCRATCH)
  if(NOT DEFINED ${_var})
    message(FATAL_ERROR "read_check_names_cases: ${_var} is not set")
  endif()
endforeach()
file(REMOVE_RECURSE "${SCRATCH}")
file(MAKE_DIRECTORY "${SCRATCH}")

set(_failures "")

# The texts stand in a CMake list, so their semicolons are written @SEMI@
# and their brackets @OPEN@ and @CLOSE@.
set(_comment "// The checks@SEMI@ one a line @OPEN@sorted by the registry@CLOSE@.\n")

# case <name> <text> <wanted>: <wanted> is "names:<list joined by ,>" or a
# fragment of the error message.
set(_cases
  ok "${_comment}INTAKE_CHECK(zeta_check)\n\n  INTAKE_CHECK(alpha_check)  \r\n// INTAKE_CHECK(left_out)\nINTAKE_CHECK(Mid_check)"
     "names:Mid_check,alpha_check,zeta_check"
  none "${_comment}\n"
       "names no check"
  two_on_a_line "INTAKE_CHECK(a_check) INTAKE_CHECK(b_check)\n"
                ":1: \"INTAKE_CHECK(a_check) INTAKE_CHECK(b_check)\" is not INTAKE_CHECK(<name>)"
  quoted_name "${_comment}INTAKE_CHECK(\"a_check\")\n"
              ":2: \"INTAKE_CHECK(\"a_check\")\" is not INTAKE_CHECK(<name>)"
  trailing_comma "INTAKE_CHECK(a_check),\n"
                 ":1: \"INTAKE_CHECK(a_check),\" is not INTAKE_CHECK(<name>)"
  code "constexpr auto stdin_entry = integration_check(\"a_check\")@SEMI@\n"
       ":1: \"constexpr auto stdin_entry = integration_check(\"a_check\")@SEMI@\" is not"
  block_comment "/* INTAKE_CHECK(a_check) */\n"
                ":1: \"/* INTAKE_CHECK(a_check) */\" is not"
  twice "INTAKE_CHECK(a_check)\nINTAKE_CHECK(b_check)\nINTAKE_CHECK(a_check)\n"
        ":3 names a_check twice"
)

while(_cases)
  list(POP_FRONT _cases _name _text _wanted)
  set(_file "${SCRATCH}/${_name}.inc")
  foreach(_text_var _text _wanted)
    string(REPLACE "@SEMI@" ";" ${_text_var} "${${_text_var}}")
    string(REPLACE "@OPEN@" "[" ${_text_var} "${${_text_var}}")
    string(REPLACE "@CLOSE@" "]" ${_text_var} "${${_text_var}}")
  endforeach()
  file(WRITE "${_file}" "${_text}")
  execute_process(COMMAND ${CMAKE_COMMAND} -DCHECK_LIST=${_file} -P ${MODULE}
                  RESULT_VARIABLE _status OUTPUT_VARIABLE _out ERROR_VARIABLE _err)
  if(_wanted MATCHES "^names:(.*)$")
    string(REPLACE "," "\n" _lines "${CMAKE_MATCH_1}")
    if(NOT _status EQUAL 0 OR NOT _out STREQUAL "${_lines}\n")
      list(APPEND _failures "${_name}: status ${_status}, names [${_out}], wanted [${_lines}]\n${_err}")
    endif()
  else()
    # CMake wraps the lines of a message: compare with spaces collapsed.
    string(REGEX REPLACE "[ \t\r\n]+" " " _said "${_err}")
    string(FIND "${_said}" "${_wanted}" _at)
    if(_status EQUAL 0 OR _at EQUAL -1)
      list(APPEND _failures "${_name}: status ${_status}, wanted a failure saying \"${_wanted}\"\n${_out}${_err}")
    endif()
  endif()
endwhile()

# A list that is not there stops the parse too.
execute_process(COMMAND ${CMAKE_COMMAND} -DCHECK_LIST=${SCRATCH}/absent.inc -P ${MODULE}
                RESULT_VARIABLE _status OUTPUT_QUIET ERROR_QUIET)
if(_status EQUAL 0)
  list(APPEND _failures "absent: the parse of a missing list succeeded")
endif()

file(REMOVE_RECURSE "${SCRATCH}")
if(_failures)
  string(REPLACE ";" "\n" _report "${_failures}")
  message(FATAL_ERROR "${_report}")
endif()
