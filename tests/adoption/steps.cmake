# The steps the adoption scripts share (script mode; included by them):
# checking the variables a script needs, a fresh WORK_DIR, running a command
# that must succeed, finding text in an output, and the configure command of
# a project of another's for this build's generator, compiler or toolchain.

# Stops with a message naming the script when one of the variables is unset
# or empty.
function(adoption_require script)
  foreach(_var IN LISTS ARGN)
    if(NOT DEFINED ${_var} OR "${${_var}}" STREQUAL "")
      message(FATAL_ERROR "${script}: ${_var} is not set")
    endif()
  endforeach()
endfunction()

# WORK_DIR, emptied.
function(adoption_fresh_work_dir)
  file(REMOVE_RECURSE "${WORK_DIR}")
  file(MAKE_DIRECTORY "${WORK_DIR}")
endfunction()

# Runs a command that must succeed; sets run_output to what it printed. The
# output goes through files: a Wine service that a Windows program starts,
# or a build's helpers, would hold a pipe open long after the command ended.
function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE _status
                  OUTPUT_FILE "${WORK_DIR}/run.out" ERROR_FILE "${WORK_DIR}/run.err")
  file(READ "${WORK_DIR}/run.out" _out)
  file(READ "${WORK_DIR}/run.err" _err)
  if(NOT _status EQUAL 0)
    string(REPLACE ";" " " _shown "${ARGN}")
    message(FATAL_ERROR "failed (${_status}): ${_shown}\n${_out}\n${_err}")
  endif()
  set(run_output "${_out}${_err}" PARENT_SCOPE)
endfunction()

function(expect_in text what)
  string(FIND "${text}" "${what}" _at)
  if(_at EQUAL -1)
    message(FATAL_ERROR "\"${what}\" not found in:\n${text}")
  endif()
endfunction()

# Sets <out> to the command that configures the project in <source> into
# <build> with GENERATOR, MAKE_PROGRAM and either TOOLCHAIN_FILE (a cross
# build) or CXX_COMPILER, followed by the further arguments given.
function(adoption_configure_command out source build)
  set(_command ${CMAKE_COMMAND} -S "${source}" -B "${build}" -G "${GENERATOR}" ${ARGN})
  if(MAKE_PROGRAM)
    list(APPEND _command "-DCMAKE_MAKE_PROGRAM=${MAKE_PROGRAM}")
  endif()
  if(TOOLCHAIN_FILE)
    list(APPEND _command "-DCMAKE_TOOLCHAIN_FILE=${TOOLCHAIN_FILE}")
  elseif(CXX_COMPILER)
    list(APPEND _command "-DCMAKE_CXX_COMPILER=${CXX_COMPILER}")
  endif()
  set(${out} ${_command} PARENT_SCOPE)
endfunction()

# Builds <build> (four compile jobs, beside the other tests) and runs its
# tests, which must pass.
function(adoption_build_and_test build)
  run(${CMAKE_COMMAND} -E env CMAKE_BUILD_PARALLEL_LEVEL=4 ${CMAKE_COMMAND} --build "${build}")
  run(${CMAKE_CTEST_COMMAND} --test-dir "${build}" --output-on-failure ${ARGN})
  set(run_output "${run_output}" PARENT_SCOPE)
endfunction()

# A CTest run's output in which the three checks, registered by
# add_intake_checks() with the default prefix, ran and passed.
function(adoption_expect_the_checks_passed output)
  foreach(_test intake.message_file_body_accepted intake.positional_mangled_body_rejected
                intake.stdin_body_accepted)
    expect_in("${output}" "${_test} ")
  endforeach()
  expect_in("${output}" "100% tests passed, 0 tests failed out of 3")
endfunction()
