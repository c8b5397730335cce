find_package(GTest REQUIRED)
include(GoogleTest)

# boxreader_test(NAME SOURCES... [LIBS libs...] [PROPERTIES props...]): a GoogleTest program
# registered with CTest, its tests labelled unit and given the further test properties.
function(boxreader_test name)
  cmake_parse_arguments(T "" "" "LIBS;PROPERTIES" ${ARGN})
  add_executable(${name} ${T_UNPARSED_ARGUMENTS})
  target_link_libraries(${name} PRIVATE ${T_LIBS} testsupport GTest::gtest)
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES LABELS unit ${T_PROPERTIES})
endfunction()
