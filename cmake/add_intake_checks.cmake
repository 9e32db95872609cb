# add_intake_checks(): registers the jov acceptance checks with CTest, one
# test per check, for a given jov.
#
#   add_intake_checks(TARGET <jov target or path>
#                     [CHECKER <checker target or path>]
#                     [PREFIX <text>]
#                     [LABELS <label>...]
#                     [CHECKS <name>... | LIST_CHECKS]
#                     [RUNNER <word>...]
#                     [ARGS <argument>...]
#                     [ENVIRONMENT <NAME=value>...]
#                     [WORKING_DIRECTORY <dir>]
#                     [TIMEOUT <seconds>]
#                     [TEST_LIST <variable>])
#
# TARGET     the jov to check: an executable target of this build, or the path
#            of an executable (relative paths are taken from the current source
#            directory). The checker finds it through CHECK_TOOL_EXE_jov, the way
#            a build tool hands built executables to integration checks.
# CHECKER    the checker; default intake::new_alarm_intake. A target runs under
#            CMAKE_CROSSCOMPILING_EMULATOR when cross-compiling, as CTest runs
#            every cross-built program; a Windows checker run that way is given
#            the jov path as Wine shows it (Z: and the path).
# PREFIX     put before each check's name to make the test name; default "intake.".
# LABELS     added to the label "intake" that every such test has.
# CHECKS     the checks to register; default new_alarm_intake_CHECK_NAMES, the
#            fixed list the package exports. With this package's checker a
#            name outside that list stops the configure step, naming the
#            known ones (a checker of your own is taken at its word).
#            LIST_CHECKS asks the checker itself (--list) at configure time
#            instead; that needs a checker that exists and runs on this host,
#            so not a cross-built one.
# RUNNER     a launcher put in front of jov (CHECK_TARGET_<TRIPLE>_RUNNER of the
#            checker's build), for example `RUNNER wine` for a Windows jov.exe
#            checked by a Linux checker; with Wine, WINEPREFIX is set to the
#            prefix of this configure run's environment.
# ARGS       further checker options for every test (for example --show-output).
# TIMEOUT    seconds each test may run before CTest stops it; default 300, far
#            above a healthy run (well under a second per check). The checker
#            never kills a jov that hangs, so this is what ends such a run.
#            Where CMake has TIMEOUT_SIGNAL_NAME (3.27 and later) CTest first
#            sends SIGTERM and waits a grace period, in which the checker
#            ends the run and removes its scratch homes; older CMake kills the
#            checker outright, and the homes of that run stay in the
#            temporary directory. Windows has no such signal either way.
# TEST_LIST  receives the names of the tests registered.
#
# Each test runs `<checker> --exact <name>`, so `ctest -R stdin_body` runs one
# check; a test that selects no check fails rather than passing empty.
#
# JOV_BUILD_PATH is not set here: it is a build setting of the checker, fixed
# into it when it was built (new_alarm_intake_JOV_BUILD_PATH), and it only
# fills the settings file the checker gives jov. An installed checker keeps
# the value of its own build; which jov runs is decided by TARGET alone.

function(add_intake_checks)
  cmake_parse_arguments(PARSE_ARGV 0 ARG "LIST_CHECKS"
                        "TARGET;CHECKER;PREFIX;WORKING_DIRECTORY;TIMEOUT;TEST_LIST"
                        "LABELS;CHECKS;RUNNER;ARGS;ENVIRONMENT")
  if(ARG_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "add_intake_checks: unknown arguments: ${ARG_UNPARSED_ARGUMENTS}")
  endif()
  if(NOT ARG_TARGET)
    message(FATAL_ERROR "add_intake_checks: TARGET (the jov to check) is required")
  endif()
  if(NOT DEFINED ARG_PREFIX)
    set(ARG_PREFIX "intake.")
  endif()
  if(NOT ARG_CHECKER)
    set(ARG_CHECKER intake::new_alarm_intake)
  endif()
  if(ARG_CHECKS AND ARG_LIST_CHECKS)
    message(FATAL_ERROR "add_intake_checks: CHECKS and LIST_CHECKS exclude each other")
  endif()
  if(NOT DEFINED ARG_TIMEOUT)
    set(ARG_TIMEOUT 300)
  elseif(NOT ARG_TIMEOUT MATCHES "^[0-9]+$" OR ARG_TIMEOUT EQUAL 0)
    message(FATAL_ERROR "add_intake_checks: TIMEOUT takes a whole number of seconds above 0, "
                        "not \"${ARG_TIMEOUT}\"")
  endif()

  # The checker's command, and whether it is a Windows program run on
  # another host (it then sees the file system through Wine's Z: drive).
  set(_emulator "")
  if(TARGET ${ARG_CHECKER})
    set(_checker "$<TARGET_FILE:${ARG_CHECKER}>")
    if(CMAKE_CROSSCOMPILING AND CMAKE_CROSSCOMPILING_EMULATOR)
      set(_emulator ${CMAKE_CROSSCOMPILING_EMULATOR})
    endif()
    get_target_property(_imported_checker ${ARG_CHECKER} IMPORTED)
    if(_imported_checker)
      string(REGEX MATCH "mingw|windows|msvc|cygwin" _checker_windows
             "${new_alarm_intake_TARGET_TRIPLE}")
    else()
      set(_checker_windows ${WIN32})
    endif()
  else()
    get_filename_component(_checker "${ARG_CHECKER}" ABSOLUTE)
    if(NOT EXISTS "${_checker}")
      message(FATAL_ERROR "add_intake_checks: CHECKER ${ARG_CHECKER} is neither a target nor a file")
    endif()
    string(REGEX MATCH "\\.[Ee][Xx][Ee]$" _checker_windows "${_checker}")
  endif()
  if(_checker_windows AND NOT CMAKE_HOST_WIN32)
    set(_wine_paths TRUE)
  else()
    set(_wine_paths FALSE)
  endif()

  # The jov under check, as the checker will see its path.
  if(TARGET ${ARG_TARGET})
    set(_jov "$<TARGET_FILE:${ARG_TARGET}>")
    if(_wine_paths)
      # Windows takes forward slashes as well; only the drive is missing.
      set(_jov "Z:${_jov}")
    endif()
  else()
    get_filename_component(_jov "${ARG_TARGET}" ABSOLUTE)
    if(_wine_paths)
      string(REPLACE "/" "\\" _jov "Z:${_jov}")
    endif()
  endif()

  if(ARG_LIST_CHECKS)
    if(TARGET ${ARG_CHECKER})
      get_target_property(_imported ${ARG_CHECKER} IMPORTED)
      if(NOT _imported)
        message(FATAL_ERROR "add_intake_checks: LIST_CHECKS needs a checker that exists at "
                            "configure time, not one this build makes")
      endif()
      get_target_property(_listed_checker ${ARG_CHECKER} LOCATION)
    else()
      set(_listed_checker "${_checker}")
    endif()
    if(CMAKE_CROSSCOMPILING OR _wine_paths)
      message(FATAL_ERROR "add_intake_checks: LIST_CHECKS cannot run a cross-built checker; "
                          "leave it out to use the exported list of checks")
    endif()
    execute_process(COMMAND "${_listed_checker}" --list
                    RESULT_VARIABLE _status OUTPUT_VARIABLE _listing ERROR_VARIABLE _error)
    if(NOT _status EQUAL 0)
      message(FATAL_ERROR "add_intake_checks: ${_listed_checker} --list failed (${_status}): ${_error}")
    endif()
    string(REGEX MATCHALL "(^|\n)[^\n:]+: test" _lines "${_listing}")
    set(_names "")
    foreach(_line IN LISTS _lines)
      string(REGEX REPLACE "^\n?([^\n:]+): test$" "\\1" _name "${_line}")
      list(APPEND _names "${_name}")
    endforeach()
    if(NOT _names)
      message(FATAL_ERROR "add_intake_checks: ${_listed_checker} --list named no check:\n${_listing}")
    endif()
  elseif(ARG_CHECKS)
    # This package's checker has a fixed set of checks; a name outside it
    # would register a test that selects nothing.
    set(_known_checker FALSE)
    if(ARG_CHECKER MATCHES "^(intake::)?new_alarm_intake$")
      set(_known_checker TRUE)
    elseif(NOT TARGET ${ARG_CHECKER})
      get_filename_component(_checker_name "${_checker}" NAME)
      if(_checker_name MATCHES "^new_alarm_intake(\\.[Ee][Xx][Ee])?$")
        set(_known_checker TRUE)
      endif()
    endif()
    if(_known_checker AND new_alarm_intake_CHECK_NAMES)
      set(_unknown "")
      foreach(_name IN LISTS ARG_CHECKS)
        if(NOT _name IN_LIST new_alarm_intake_CHECK_NAMES)
          list(APPEND _unknown "${_name}")
        endif()
      endforeach()
      if(_unknown)
        list(JOIN _unknown ", " _unknown)
        list(JOIN new_alarm_intake_CHECK_NAMES ", " _known)
        message(FATAL_ERROR "add_intake_checks: CHECKS names no such check: ${_unknown} "
                            "(the checks are: ${_known})")
      endif()
    endif()
    set(_names ${ARG_CHECKS})
  else()
    set(_names ${new_alarm_intake_CHECK_NAMES})
  endif()

  set(_environment "CHECK_TOOL_EXE_jov=${_jov}")
  if(ARG_RUNNER)
    list(JOIN ARG_RUNNER " " _runner)
    list(APPEND _environment "${new_alarm_intake_RUNNER_VARIABLE}=${_runner}")
    # The checker gives jov a scratch HOME; Wine would set up a new prefix
    # there on every launch unless it is told where its prefix is.
    list(GET ARG_RUNNER 0 _runner_program)
    get_filename_component(_runner_program "${_runner_program}" NAME)
    if(_runner_program MATCHES "^wine(64)?$")
      if(DEFINED ENV{WINEPREFIX})
        list(APPEND _environment "WINEPREFIX=$ENV{WINEPREFIX}")
      elseif(DEFINED ENV{HOME})
        list(APPEND _environment "WINEPREFIX=$ENV{HOME}/.wine")
      endif()
      list(APPEND _environment "WINEDEBUG=-all")
    endif()
  endif()
  if(_wine_paths)
    list(APPEND _environment "WINEDEBUG=-all")
  endif()
  list(APPEND _environment ${ARG_ENVIRONMENT})

  set(_working_directory "")
  if(ARG_WORKING_DIRECTORY)
    set(_working_directory WORKING_DIRECTORY "${ARG_WORKING_DIRECTORY}")
  endif()

  # A timed-out checker is asked to stop rather than killed, where CTest can
  # do that: it then removes its scratch homes. Its own interrupt handling
  # waits up to ten seconds for checks still in a home, hence the grace.
  set(_timeout_signal "")
  if(NOT CMAKE_VERSION VERSION_LESS 3.27 AND NOT CMAKE_HOST_WIN32)
    set(_timeout_signal TIMEOUT_SIGNAL_NAME SIGTERM TIMEOUT_SIGNAL_GRACE_PERIOD 20)
  endif()

  set(_labels intake ${ARG_LABELS})
  set(_tests "")
  foreach(_name IN LISTS _names)
    set(_test "${ARG_PREFIX}${_name}")
    add_test(NAME "${_test}" COMMAND ${_emulator} "${_checker}" --exact "${_name}" ${ARG_ARGS}
             ${_working_directory})
    set_tests_properties("${_test}" PROPERTIES
      LABELS "${_labels}"
      ENVIRONMENT "${_environment}"
      FAIL_REGULAR_EXPRESSION "running 0 tests"
      TIMEOUT "${ARG_TIMEOUT}"
      ${_timeout_signal})
    list(APPEND _tests "${_test}")
  endforeach()
  if(ARG_TEST_LIST)
    set(${ARG_TEST_LIST} "${_tests}" PARENT_SCOPE)
  endif()
endfunction()
