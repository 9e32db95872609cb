# Fuzz targets' entries, built without the fuzzing engine (and with the
# regular compiler and its warnings) and run over their kept seeds and
# crashers (fuzz/corpus/<name>, fuzz/crashers/<name>), so that every build
# replays them. Native builds only: the inputs exercise the portable text
# code, which the Windows build shares. A target joins the list once its
# source builds cleanly with g++ too (scripts/fuzz replays every target's
# kept inputs in any case, as seeds).
if(WIN32)
  return()
endif()
set(_replayed_fuzz_targets command_line decode_lossy windows_quoting)
foreach(_name IN LISTS _replayed_fuzz_targets)
  set(_src ${CMAKE_SOURCE_DIR}/fuzz/${_name}_fuzz.cpp)
  if(NOT EXISTS ${_src})
    continue()
  endif()
  add_executable(${_name}_replay ${_src} ${CMAKE_SOURCE_DIR}/fuzz/replay_main.cpp)
  target_link_libraries(${_name}_replay PRIVATE intake_harness intake_common)
  set_target_properties(${_name}_replay PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin/fuzz)
  set(_inputs)
  foreach(_dir corpus crashers)
    if(IS_DIRECTORY ${CMAKE_SOURCE_DIR}/fuzz/${_dir}/${_name})
      list(APPEND _inputs ${CMAKE_SOURCE_DIR}/fuzz/${_dir}/${_name})
    endif()
  endforeach()
  if(_inputs)
    add_test(NAME fuzz_replay_${_name} COMMAND ${_name}_replay ${_inputs})
    set_tests_properties(fuzz_replay_${_name} PROPERTIES LABELS unit)
  endif()
endforeach()
