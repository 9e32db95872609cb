# Script mode: scripts/run on a copy of the source tree SOURCE_DIR in
# WORK_DIR that does not configure, or does not compile. The script must
# fail and show what the failing step said, not end silently.
#
# Variables: SOURCE_DIR WORK_DIR
include(${CMAKE_CURRENT_LIST_DIR}/steps.cmake)
adoption_require(run_script_errors SOURCE_DIR WORK_DIR)

# A copy of the tree without its builds, broken as `how` says, then run.
function(run_broken_copy name file how text)
  set(_copy "${WORK_DIR}/${name}")
  file(REMOVE_RECURSE "${_copy}")
  file(MAKE_DIRECTORY "${_copy}")
  file(COPY "${SOURCE_DIR}/" DESTINATION "${_copy}"
       PATTERN ".git" EXCLUDE PATTERN "build" EXCLUDE)
  if(how STREQUAL "append")
    file(APPEND "${_copy}/${file}" "${text}")
  else()
    message(FATAL_ERROR "run_broken_copy: unknown way ${how}")
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} -E env CMAKE_BUILD_PARALLEL_LEVEL=4
                          "${_copy}/scripts/run" --list
                  RESULT_VARIABLE _status OUTPUT_VARIABLE _out ERROR_VARIABLE _err)
  if(_status EQUAL 0)
    message(FATAL_ERROR "scripts/run on a tree with ${name} succeeded:\n${_out}\n${_err}")
  endif()
  set(run_status "${_status}" PARENT_SCOPE)
  set(run_output "${_out}${_err}" PARENT_SCOPE)
endfunction()

# name | broken file | appended text | what the output must show
foreach(_case
    "a compile error|checks/main.cpp|\nint intake_broken_on_purpose( {\n|main.cpp:"
    "a compile error|checks/main.cpp|\nint intake_broken_on_purpose( {\n|error:"
    "a configure error|CMakeLists.txt|\nintake_no_such_command()\n|intake_no_such_command"
    "a configure error|CMakeLists.txt|\nintake_no_such_command()\n|CMake Error")
  string(REPLACE "|" ";" _case "${_case}")
  list(GET _case 0 _name)
  list(GET _case 1 _file)
  list(GET _case 2 _text)
  list(GET _case 3 _shown)
  string(REPLACE " " "_" _dir "${_name}")
  if(NOT DEFINED _seen_${_dir})
    run_broken_copy("${_dir}" "${_file}" append "${_text}")
    set(_seen_${_dir} TRUE)
    set(_output_${_dir} "${run_output}")
  endif()
  expect_in("${_output_${_dir}}" "${_shown}")
endforeach()

file(REMOVE_RECURSE "${WORK_DIR}")
