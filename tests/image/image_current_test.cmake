# The ARM image is current: its build has nothing left to do. A missing build or an image older
# than the firmware sources fails here, so that no test compares an old image with the host build.
#   -DARM_BUILD=dir
set(build_it "build the host build's target arm_image (make host does)")
if(NOT EXISTS ${ARM_BUILD}/build.ninja)
  message(FATAL_ERROR "no ARM build in ${ARM_BUILD}: ${build_it}")
endif()
# A dry run: the build's own dependencies (sources, headers, linker script, the CMake files) say
# whether the image is older than what it is made from.
execute_process(COMMAND ${CMAKE_COMMAND} --build ${ARM_BUILD} -- -n
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(rc OR NOT out MATCHES "ninja: no work to do")
  message(FATAL_ERROR "the ARM image in ${ARM_BUILD} is older than the firmware sources; "
                      "${build_it}. Its build would do:\n${out}")
endif()
message(STATUS "the ARM image in ${ARM_BUILD} is current")
