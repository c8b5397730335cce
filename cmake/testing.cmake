find_package(GTest REQUIRED)
include(GoogleTest)

# boxreader_test(NAME SOURCES... [LIBS libs...]): a GoogleTest program registered with CTest.
function(boxreader_test name)
  cmake_parse_arguments(T "" "" "LIBS" ${ARGN})
  add_executable(${name} ${T_UNPARSED_ARGUMENTS})
  target_link_libraries(${name} PRIVATE ${T_LIBS} testsupport GTest::gtest)
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES LABELS unit)
endfunction()
