# Script mode: makes the release archives of the build BUILD_DIR with cpack
# into WORK_DIR, then unpacks them as a CI would and runs the checker from
# them: with the reference jov unpacked beside it the three checks pass; from
# the checker archive alone it finds no jov and fails. Each archive holds one
# top-level folder, named after the release, and comes with a SHA-256
# checksum file that `sha256sum -c` reads. The executables must carry no
# debug information.
#
# Variables: BUILD_DIR WORK_DIR VERSION PLATFORM ARCHIVE EXE_SUFFIX OBJDUMP
#            [EMULATOR] [CPACK]
include(${CMAKE_CURRENT_LIST_DIR}/steps.cmake)
adoption_require(release_packages BUILD_DIR WORK_DIR VERSION PLATFORM ARCHIVE OBJDUMP)
if(NOT CPACK)
  get_filename_component(_cmake_bin "${CMAKE_COMMAND}" DIRECTORY)
  set(CPACK "${_cmake_bin}/cpack")
endif()

adoption_fresh_work_dir()

execute_process(COMMAND "${CPACK}" --config "${BUILD_DIR}/CPackConfig.cmake" -B "${WORK_DIR}/out"
                RESULT_VARIABLE _status OUTPUT_VARIABLE _out ERROR_VARIABLE _err)
if(NOT _status EQUAL 0)
  message(FATAL_ERROR "cpack failed (${_status}):\n${_out}\n${_err}")
endif()

set(_stem "new_alarm_intake-${VERSION}-${PLATFORM}")
file(GLOB _made RELATIVE "${WORK_DIR}/out" "${WORK_DIR}/out/*.${ARCHIVE}")
list(SORT _made)
set(_expected "${_stem}-checker.${ARCHIVE}" "${_stem}-reference_tool.${ARCHIVE}")
if(NOT _made STREQUAL _expected)
  message(FATAL_ERROR "cpack made [${_made}], expected [${_expected}]:\n${_out}")
endif()

# One top-level folder in each, and a checksum file beside each that names
# it: "<sha-256>  <archive>" and a line feed.
foreach(_part checker reference_tool)
  set(_archive "${_stem}-${_part}.${ARCHIVE}")
  execute_process(COMMAND ${CMAKE_COMMAND} -E tar tf "${WORK_DIR}/out/${_archive}"
                  RESULT_VARIABLE _status OUTPUT_VARIABLE _entries)
  if(NOT _status EQUAL 0)
    message(FATAL_ERROR "listing ${_archive} failed (${_status})")
  endif()
  string(REGEX REPLACE "\n$" "" _entries "${_entries}")
  string(REPLACE "\n" ";" _entries "${_entries}")
  foreach(_entry IN LISTS _entries)
    if(NOT _entry MATCHES "^${_stem}/")
      message(FATAL_ERROR "${_archive}: \"${_entry}\" stands outside the folder ${_stem}/")
    endif()
  endforeach()
  expect_in("${_entries}" "${_stem}/bin/")
  if(NOT EXISTS "${WORK_DIR}/out/${_archive}.sha256")
    message(FATAL_ERROR "no checksum file ${_archive}.sha256 beside the archive")
  endif()
  file(READ "${WORK_DIR}/out/${_archive}.sha256" _sum_file)
  file(SHA256 "${WORK_DIR}/out/${_archive}" _sum)
  if(NOT _sum_file STREQUAL "${_sum}  ${_archive}\n")
    message(FATAL_ERROR "${_archive}.sha256 holds \"${_sum_file}\", expected \"${_sum}  ${_archive}\"")
  endif()
endforeach()

# Each archive into a directory of its own, then both into one, as a CI
# that downloads the two would.
foreach(_part checker reference_tool)
  foreach(_into "${_part}" both)
    file(MAKE_DIRECTORY "${WORK_DIR}/${_into}")
    execute_process(COMMAND ${CMAKE_COMMAND} -E tar xf "${WORK_DIR}/out/${_stem}-${_part}.${ARCHIVE}"
                    WORKING_DIRECTORY "${WORK_DIR}/${_into}" RESULT_VARIABLE _status)
    if(NOT _status EQUAL 0)
      message(FATAL_ERROR "unpacking ${_stem}-${_part}.${ARCHIVE} failed (${_status})")
    endif()
  endforeach()
endforeach()

# What each archive holds, and what it must not.
set(_checker "${_stem}/bin/new_alarm_intake${EXE_SUFFIX}")
set(_jov "${_stem}/bin/jov${EXE_SUFFIX}")
foreach(_case
    "checker|${_checker}|${_jov}"
    "checker|${_stem}/lib/cmake/new_alarm_intake/new_alarm_intakeConfig.cmake|${_stem}/lib/cmake/new_alarm_intake/new_alarm_intakeHarnessTargets.cmake"
    "checker|${_stem}/lib/cmake/new_alarm_intake/add_intake_checks.cmake|${_stem}/include"
    "reference_tool|${_jov}|${_checker}")
  string(REPLACE "|" ";" _case "${_case}")
  list(GET _case 0 _part)
  list(GET _case 1 _present)
  list(GET _case 2 _absent)
  if(NOT EXISTS "${WORK_DIR}/${_part}/${_present}")
    message(FATAL_ERROR "the ${_part} archive lacks ${_present}")
  endif()
  if(EXISTS "${WORK_DIR}/${_part}/${_absent}")
    message(FATAL_ERROR "the ${_part} archive holds ${_absent}")
  endif()
endforeach()

# The package in the checker archive, asked for a component it lacks, says
# which and why instead of only that it was not found.
file(WRITE "${WORK_DIR}/wants_development/CMakeLists.txt"
     "cmake_minimum_required(VERSION 3.25)\n"
     "project(wants_development NONE)\n"
     "find_package(new_alarm_intake 0.1 REQUIRED COMPONENTS checker development)\n")
execute_process(COMMAND ${CMAKE_COMMAND} -S "${WORK_DIR}/wants_development"
                        -B "${WORK_DIR}/wants_development/build"
                        "-Dnew_alarm_intake_DIR=${WORK_DIR}/checker/${_stem}/lib/cmake/new_alarm_intake"
                RESULT_VARIABLE _status OUTPUT_VARIABLE _out ERROR_VARIABLE _err)
string(REGEX REPLACE "[ \t\r\n]+" " " _said "${_out}${_err}")
if(_status EQUAL 0)
  message(FATAL_ERROR "the checker archive's package gave the development component:\n${_said}")
endif()
expect_in("${_said}" "the development component is not installed here (the release archives carry")

# No debug information in the shipped images.
foreach(_exe "${_checker}" "${_jov}")
  execute_process(COMMAND "${OBJDUMP}" -h "${WORK_DIR}/both/${_exe}"
                  RESULT_VARIABLE _status OUTPUT_VARIABLE _sections ERROR_VARIABLE _err)
  if(NOT _status EQUAL 0)
    message(FATAL_ERROR "${OBJDUMP} -h ${_exe} failed (${_status}): ${_err}")
  endif()
  expect_in("${_sections}" ".text")
  if(_sections MATCHES "\\.debug_|\\.zdebug_")
    message(FATAL_ERROR "${_exe} of the release carries debug information:\n${_sections}")
  endif()
endforeach()

# The checker from the archives, with no jov named: it takes the one beside
# it. Nothing of the build tree may be reached, so the run starts elsewhere.
# The output goes to files: a Wine service started by the run would hold a
# pipe open long after the checker ended.
function(run_unpacked dir expected_status)
  execute_process(COMMAND ${CMAKE_COMMAND} -E env --unset=CHECK_TOOL_EXE_jov WINEDEBUG=-all
                          ${EMULATOR} "${WORK_DIR}/${dir}/${_checker}" --color never
                  WORKING_DIRECTORY "${WORK_DIR}"
                  RESULT_VARIABLE _status
                  OUTPUT_FILE "${WORK_DIR}/${dir}.out" ERROR_FILE "${WORK_DIR}/${dir}.err")
  file(READ "${WORK_DIR}/${dir}.out" _out)
  if(NOT _status STREQUAL expected_status)
    file(READ "${WORK_DIR}/${dir}.err" _err)
    message(FATAL_ERROR "the checker unpacked in ${dir} ended with ${_status}, expected "
                        "${expected_status}:\n${_out}\n${_err}")
  endif()
  set(run_output "${_out}" PARENT_SCOPE)
endfunction()

run_unpacked(both 0)
foreach(_name message_file_body_accepted positional_mangled_body_rejected stdin_body_accepted)
  expect_in("${run_output}" "test ${_name} ... ok")
endforeach()
expect_in("${run_output}" "3 passed; 0 failed")

# The checker archive alone has no jov to take.
run_unpacked(checker 101)
expect_in("${run_output}" "`CHECK_TOOL_EXE_jov` is unset")

file(REMOVE_RECURSE "${WORK_DIR}")
