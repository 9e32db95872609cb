# Script mode: the registry parse of cmake/check_names.cmake on small
# registry sources written to SCRATCH. A well-formed one gives its names in
# byte order; every malformed one stops the parse with its own message.

foreach(_var MODULE SCRATCH)
  if(NOT DEFINED ${_var})
    message(FATAL_ERROR "read_check_names_cases: ${_var} is not set")
  endif()
endforeach()
file(REMOVE_RECURSE "${SCRATCH}")
file(MAKE_DIRECTORY "${SCRATCH}")

set(_failures "")

# The texts stand in a CMake list, so their semicolons are written @SEMI@.

# entry(<var> <name>) is one definition as the registry writes it.
function(entry out var name)
  set(${out} "constexpr harness::CheckEntry ${var} =\n    integration_check(\"${name}\", positions::${name}_line,\n                      1, 2, &run_check<&${name}>)@SEMI@\n" PARENT_SCOPE)
endfunction()
entry(_a a_entry zeta_check)
entry(_b b_entry alpha_check)
entry(_c c_entry Mid_check)
set(_header "constexpr harness::CheckEntry integration_check(std::string_view name, std::size_t line) {}\n")

# case <name> <text> <wanted>: <wanted> is "names:<list joined by ,>" or a
# fragment of the error message.
set(_cases
  ok "${_header}${_a}${_b}${_c}\nconstexpr CheckRegistry check_registry =\n    by_name({&a_entry, &b_entry,\n             &c_entry})@SEMI@\n"
     "names:Mid_check,alpha_check,zeta_check"
  none "${_header}constexpr CheckRegistry check_registry = by_name({})@SEMI@\n"
       "defines no integration_check entry"
  not_literal "${_header}${_a}constexpr harness::CheckEntry b_entry = integration_check(name_of_b, 1, 2, 3)@SEMI@\nby_name({&a_entry, &b_entry})@SEMI@\n"
              "begin with the check's name as a string literal"
  left_out "${_header}${_a}${_b}by_name({&a_entry})@SEMI@\n"
           "defines b_entry, but its registry list leaves it out"
  undefined "${_header}${_a}by_name({&a_entry, &x_entry})@SEMI@\n"
            "lists x_entry, which it does not define"
  listed_twice "${_header}${_a}${_b}by_name({&a_entry, &b_entry, &a_entry})@SEMI@\n"
               "lists a_entry twice"
  same_name "${_header}${_a}constexpr harness::CheckEntry b_entry = integration_check(\"zeta_check\", 1)@SEMI@\nby_name({&a_entry, &b_entry})@SEMI@\n"
            "names \"zeta_check\" twice"
  no_list "${_header}${_a}\n"
          "has 0 by_name({...}) lists, not one"
  not_an_entry "${_header}${_a}by_name({&a_entry, a_entry})@SEMI@\n"
               "\"a_entry\" in the registry list is no &entry"
)

while(_cases)
  list(POP_FRONT _cases _name _text _wanted)
  set(_file "${SCRATCH}/${_name}.cpp")
  string(REPLACE "@SEMI@" ";" _text "${_text}")
  file(WRITE "${_file}" "${_text}")
  execute_process(COMMAND ${CMAKE_COMMAND} -DREGISTRY=${_file} -P ${MODULE}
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

file(REMOVE_RECURSE "${SCRATCH}")
if(_failures)
  string(REPLACE ";" "\n" _report "${_failures}")
  message(FATAL_ERROR "${_report}")
endif()
