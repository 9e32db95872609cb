# Script mode: the README's FetchContent snippet, as written, in a project of
# its own: its placeholders filled with this source tree's repository and
# its current commit, so that FetchContent clones and checks out that commit
# as it would from the real repository. The project must configure, build
# and pass its three checks. A source tree that is no git checkout has no
# commit to fetch: the test then says so and is skipped.
#
# Variables: README SOURCE_DIR WORK_DIR GENERATOR GIT [MAKE_PROGRAM] [CXX_COMPILER]
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/steps.cmake)
adoption_require(readme_fetchcontent README SOURCE_DIR WORK_DIR GENERATOR GIT)

# The one ```cmake block of the README that declares the FetchContent
# dependency.
file(READ "${README}" _readme)
string(REGEX MATCHALL "```cmake\n[^`]*```" _blocks "${_readme}")
set(_snippet "")
foreach(_block IN LISTS _blocks)
  if(_block MATCHES "FetchContent_Declare\\(")
    if(_snippet)
      message(FATAL_ERROR "the README has more than one FetchContent_Declare block")
    endif()
    string(REGEX REPLACE "^```cmake\n" "" _snippet "${_block}")
    string(REGEX REPLACE "```$" "" _snippet "${_snippet}")
  endif()
endforeach()
if(NOT _snippet)
  message(FATAL_ERROR "no ```cmake block with FetchContent_Declare in ${README}")
endif()
foreach(_placeholder "<url of its repository>" "<commit>")
  expect_in("${_snippet}" "${_placeholder}")
endforeach()

execute_process(COMMAND "${GIT}" -C "${SOURCE_DIR}" rev-parse --verify HEAD
                RESULT_VARIABLE _status OUTPUT_VARIABLE _commit ERROR_VARIABLE _err
                OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT _status EQUAL 0)
  message("skipped: ${SOURCE_DIR} is no git checkout with a commit to fetch (${_err})")
  return()
endif()

file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}/project")
string(REPLACE "<url of its repository>" "file://${SOURCE_DIR}" _snippet "${_snippet}")
string(REPLACE "<commit>" "${_commit}" _snippet "${_snippet}")
file(WRITE "${WORK_DIR}/project/CMakeLists.txt"
     "cmake_minimum_required(VERSION 3.25)\n"
     "project(readme_fetchcontent LANGUAGES CXX)\n"
     "set(CMAKE_CXX_STANDARD 20)\n"
     "set(CMAKE_CXX_STANDARD_REQUIRED ON)\n"
     "${_snippet}")
file(COPY_FILE "${SOURCE_DIR}/examples/adopt/jov.cpp" "${WORK_DIR}/project/jov.cpp")

set(_build "${WORK_DIR}/build")
adoption_configure_command(_configure "${WORK_DIR}/project" "${_build}"
    -DCMAKE_BUILD_TYPE=RelWithDebInfo)
run(${_configure})
execute_process(COMMAND "${GIT}" -C "${_build}/_deps/new_alarm_intake-src" rev-parse HEAD
                OUTPUT_VARIABLE _fetched OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT _fetched STREQUAL _commit)
  message(FATAL_ERROR "FetchContent checked out \"${_fetched}\", not ${_commit}")
endif()
adoption_build_and_test("${_build}")
message("${run_output}")
adoption_expect_the_checks_passed("${run_output}")

file(REMOVE_RECURSE "${WORK_DIR}")
