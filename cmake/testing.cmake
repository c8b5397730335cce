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

# A power-loss sweep runs this many worker processes, and ctest gives each sweep test as many
# processors, so that the sweeps share the machine with the tests beside them: four at most (a
# sweep then takes what a -j4 run has), fewer on a smaller machine.
cmake_host_system_information(RESULT sweep_workers QUERY NUMBER_OF_LOGICAL_CORES)
if(sweep_workers GREATER 4)
  set(sweep_workers 4)
endif()
set(BOXREADER_SWEEP_WORKERS ${sweep_workers} CACHE STRING
  "Worker processes of each power-loss sweep test (its PROCESSORS in ctest)")
set(SWEEP_TEST_PROPERTIES PROCESSORS ${BOXREADER_SWEEP_WORKERS}
  ENVIRONMENT BOXREADER_SWEEP_WORKERS=${BOXREADER_SWEEP_WORKERS})
