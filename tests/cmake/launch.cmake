# The launch tests start the fake and the reference jov; build them first.
if(TARGET target_launch_test)
  add_dependencies(target_launch_test fake_jov jov)
endif()
if(TARGET jov_test)
  add_dependencies(jov_test jov)
  target_sources(jov_test PRIVATE ${CMAKE_SOURCE_DIR}/tool/body_rules.cpp
                                  ${CMAKE_SOURCE_DIR}/tool/alarm_store.cpp)
endif()
