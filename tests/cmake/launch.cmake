# The launch tests start the fakes and the reference jov; build them first.
if(TARGET lookup_probe)
  target_link_libraries(lookup_probe PRIVATE intake_checks)
endif()
if(TARGET target_launch_test)
  add_dependencies(target_launch_test fake_jov lookup_probe jov)
endif()
if(TARGET jov_test)
  add_dependencies(jov_test jov)
  target_sources(jov_test PRIVATE ${CMAKE_SOURCE_DIR}/tool/body_rules.cpp
                                  ${CMAKE_SOURCE_DIR}/tool/alarm_store.cpp)
endif()
