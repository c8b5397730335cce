# Each probe includes sim/board/board.h (or board.h) into a firmware source; its compilation must fail,
# and for that reason: the header is not found.
#   -DBUILD=dir
foreach(probe path flat)
  execute_process(COMMAND ${CMAKE_COMMAND} --build ${BUILD} --target sim_header_probe_${probe}
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT rc)
    message(FATAL_ERROR "a firmware source including a board header (${probe}) compiles")
  endif()
  if(NOT out MATCHES "board\\.h: No such file or directory")
    message(FATAL_ERROR "the probe (${probe}) fails for another reason:\n${out}")
  endif()
  string(REGEX MATCH "[^\n]*board\\.h: No such file or directory" error "${out}")
  message(STATUS "${probe}: ${error}")
endforeach()
