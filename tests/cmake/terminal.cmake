# The terminal layer's extra tests.

# Every entry of the installed terminfo database against ncurses' tput
# (POSIX only: it runs tput).
if(NOT WIN32)
  add_executable(terminfo_database_test ${CMAKE_CURRENT_SOURCE_DIR}/terminfo/terminfo_database_test.cpp)
  target_link_libraries(terminfo_database_test PRIVATE intake_harness intake_common intake_test_main)
  add_test(NAME terminfo_database_test COMMAND terminfo_database_test)
  set_tests_properties(terminfo_database_test PROPERTIES LABELS "terminfo;slow" TIMEOUT 600)
endif()

# The terminal the environment selects, in a process of its own (also under
# Wine, where the mintty description is the one a Windows user meets).
string(ASCII 27 _esc)
function(intake_terminal_probe name expected)
  add_test(NAME terminal_probe_${name} COMMAND terminal_probe)
  set(_labels e2e)
  if(INTAKE_WINE_TESTS)
    set(_labels e2e wine)
    set_tests_properties(terminal_probe_${name} PROPERTIES
      FIXTURES_REQUIRED wine ENVIRONMENT "WINEDEBUG=-all")
  endif()
  set_tests_properties(terminal_probe_${name} PROPERTIES
    LABELS "${_labels}" PASS_REGULAR_EXPRESSION "${expected}"
    ENVIRONMENT_MODIFICATION "${ARGN}")
endfunction()

set(_sequences "^${_esc}\\[31mFAILED${_esc}\\[0m ${_esc}\\[32mok${_esc}\\[0m\nterminal=0\n$")
if(WIN32)
  # The console fallback sets attributes, which a pipe does not show.
  set(_fallback "^FAILED ok\nterminal=0\n$")
else()
  # The console fallback writes the ECMA-48 colour sequences.
  set(_fallback "${_sequences}")
endif()
set(_no_files "TERMINFO=unset:" "TERMINFO_DIRS=set:/nonexistent")
intake_terminal_probe(console "${_fallback}" "TERM=unset:")
intake_terminal_probe(mintty "${_sequences}"
  "TERM=set:no-such-terminal-anywhere" "MSYSCON=set:mintty.exe" ${_no_files})
intake_terminal_probe(mintty_without_term "${_fallback}" "TERM=unset:" "MSYSCON=set:mintty.exe")
intake_terminal_probe(other_msyscon "${_fallback}"
  "TERM=set:no-such-terminal-anywhere" "MSYSCON=set:conhost.exe" ${_no_files})
