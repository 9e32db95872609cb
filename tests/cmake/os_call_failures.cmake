# The error paths reached through the OS-call seam: the test links the
# platform library's seamed variant, and nothing of the product, so that
# the real library and the seamed one never meet in one program.
add_executable(os_call_failures ${CMAKE_CURRENT_SOURCE_DIR}/unit/platform/os_call_failures.cpp
                                ${CMAKE_CURRENT_SOURCE_DIR}/unit/test_main.cpp)
target_link_libraries(os_call_failures PRIVATE intake_platform_os_seam intake_util GTest::gmock
                                               GTest::gtest intake_common)
target_include_directories(os_call_failures PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/unit)
target_compile_definitions(os_call_failures PRIVATE
  "INTAKE_TEST_BIN_DIR=\"${INTAKE_NATIVE_BIN_DIR_LITERAL}\"")
add_dependencies(os_call_failures fake_jov)
intake_register_gtest(os_call_failures)
