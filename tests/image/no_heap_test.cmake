# The image's link refuses a heap: each probe image reaches for one (tests/image/heap_probe.cpp,
# built on request in the arm build) and its link must fail for that reason.
#   -DARM_BUILD=dir
foreach(probe malloc free sbrk new)
  execute_process(COMMAND ${CMAKE_COMMAND} --build ${ARM_BUILD} --target heap_probe_${probe}
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT rc)
    message(FATAL_ERROR "an image using ${probe} links")
  endif()
  if(NOT out MATCHES "no heap on the terminal")
    message(FATAL_ERROR "the image using ${probe} fails for another reason:\n${out}")
  endif()
  message(STATUS "${probe}: the link refuses it")
endforeach()
