# arbora_add_unit_test(<name> SOURCES ... LIBS ...): a GoogleTest binary whose cases CTest runs
# one by one under the "unit" label.
include(GoogleTest)
find_package(GTest REQUIRED)

# With ARBORA_UNIT_TESTS off (a build that only runs the end-to-end tests) the binaries are
# still defined, so every target name resolves, but neither built nor registered.
function(arbora_add_unit_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  if(NOT ARBORA_UNIT_TESTS)
    add_executable(${name} EXCLUDE_FROM_ALL ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE ${ARG_LIBS} arbora_fakes GTest::gtest GTest::gmock GTest::gtest_main)
    return()
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} arbora_fakes GTest::gtest GTest::gmock GTest::gtest_main)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST PROPERTIES LABELS unit TIMEOUT 120)
endfunction()
