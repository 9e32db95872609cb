# Fault tests: the built checker against the faulty_jov fixture and a hostile
# environment (tests/faults.py), and the soak run (tests/soak.py). One CTest
# test per fault, so that a failure names the fault.
add_dependencies(fault_test faulty_jov)

find_package(Python3 COMPONENTS Interpreter)
if(NOT Python3_Interpreter_FOUND)
  message(STATUS "python3 not found: no fault tests")
  return()
endif()

set(_faults_script ${CMAKE_CURRENT_SOURCE_DIR}/faults.py)
set(_checker ${CMAKE_BINARY_DIR}/bin/new_alarm_intake${INTAKE_EXE_SUFFIX})
set(_faulty ${CMAKE_BINARY_DIR}/bin/fixtures/faulty_jov${INTAKE_EXE_SUFFIX})

# Faults that make sense on both builds.
set(_faults_everywhere
  proper_tool_passes
  crash_is_a_failure_with_the_exit_code
  abort_is_a_failure_with_the_exit_code
  streams_closed_early
  exit_before_input_was_read
  grandchild_holding_the_pipes
  tool_deletes_its_home
  tool_makes_its_home_read_only
  links_out_of_the_home_are_not_followed
  ill_formed_utf8_around_the_markers
  tool_accepting_everything
  silent_success
  streams_closed_one_at_a_time_and_blanket_verdicts
  fail_fast_with_checks_still_running)
# Faults that need POSIX facilities (mounts, /dev/full, byte-string
# environment values, closing the checker's own pipes).
set(_faults_posix
  temp_directory_missing
  temp_directory_read_only
  temp_directory_full
  settings_holding_ill_formed_utf8
  standard_output_reader_gone
  standard_output_device_full
  reader_leaving_in_the_middle_of_a_run
  shared_temp_directory_without_the_sticky_bit_is_refused
  attacker_in_a_shared_temp_directory_touches_nothing_outside
  tool_puts_another_directory_in_place_of_its_home)

function(intake_fault_test name)
  cmake_parse_arguments(ARG "" "" "LABELS;FLAGS" ${ARGN})
  add_test(NAME fault_${name}
           COMMAND ${Python3_EXECUTABLE} ${_faults_script} --checker ${_checker}
                   --fixture ${_faulty} ${ARG_FLAGS} FaultTest.test_${name})
  set_tests_properties(fault_${name} PROPERTIES
    LABELS "e2e;${ARG_LABELS}" SKIP_RETURN_CODE 77 TIMEOUT 600
    # A sanitized fixture must crash the way an ordinary program does.
    ENVIRONMENT_MODIFICATION
      "ASAN_OPTIONS=string_append::handle_segv=0:handle_abort=0;TSAN_OPTIONS=string_append::handle_segv=0:handle_abort=0")
  if(INTAKE_WINE_TESTS)
    set_tests_properties(fault_${name} PROPERTIES FIXTURES_REQUIRED wine)
  endif()
endfunction()

if(INTAKE_WINE_TESTS)
  foreach(_fault IN LISTS _faults_everywhere)
    intake_fault_test(${_fault} LABELS wine FLAGS --windows)
  endforeach()
else()
  foreach(_fault IN LISTS _faults_everywhere _faults_posix)
    intake_fault_test(${_fault})
  endforeach()
  # A sanitizer's runtime needs descriptors of its own (it probes memory
  # through a pipe) and misreports when there are none: the sanitizer runs
  # leave the label "limits" out.
  intake_fault_test(few_file_descriptors_leave_no_home LABELS limits)
  # Its memory bound means nothing under a sanitizer's shadow memory: the
  # sanitizer runs leave the label "memory" out.
  intake_fault_test(flood_of_a_gibibyte_on_each_stream LABELS slow memory)
  # Two gibibytes per stream pair in memory: not beside other tests.
  set_tests_properties(fault_flood_of_a_gibibyte_on_each_stream PROPERTIES RUN_SERIAL ON)
endif()

# The soak run, shortened: 100 checker runs with a random fault per launch
# and a random hostile end per run (natively), 60 under Wine. The behaviours
# still waiting for a fix are listed in soak.py's PENDING and left out.
set(_soak_environment
  "ASAN_OPTIONS=string_append::handle_segv=0:handle_abort=0;TSAN_OPTIONS=string_append::handle_segv=0:handle_abort=0")
if(INTAKE_WINE_TESTS)
  add_test(NAME soak_random_faults_wine
           COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/soak.py --windows
                   --checker ${_checker} --fixture ${_faulty} --runs 60 --jobs 6)
  # Alone, so that the prefix's temporary directory holds no other test's
  # homes while the soak counts its own.
  set_tests_properties(soak_random_faults_wine PROPERTIES LABELS "e2e;slow;wine" TIMEOUT 900
    RUN_SERIAL ON FIXTURES_REQUIRED wine)
else()
  set(_soak_flags)
  if(CMAKE_CXX_FLAGS MATCHES "-fsanitize")
    list(APPEND _soak_flags --sanitized)
  endif()
  add_test(NAME soak_random_faults
           COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/soak.py
                   --checker ${_checker} --fixture ${_faulty} --runs 100 ${_soak_flags})
  set_tests_properties(soak_random_faults PROPERTIES LABELS "e2e;slow" TIMEOUT 900
    ENVIRONMENT_MODIFICATION "${_soak_environment}")
endif()
