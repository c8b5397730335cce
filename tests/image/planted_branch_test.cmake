# The flash routine check on routines planted with a way out of their section: it must fail
# and name each of them.
#   -DWORK=dir -DCHECK=flash_routines_test.cmake -DSOURCE=planted_branch.S
find_program(CC arm-none-eabi-gcc REQUIRED)
set(elf ${WORK}/planted_branch.elf)
execute_process(COMMAND ${CC} -mcpu=arm7tdmi -nostdlib ${SOURCE} -o ${elf}
                RESULT_VARIABLE rc ERROR_VARIABLE err)
if(rc)
  message(FATAL_ERROR "cannot build the planted routines: ${err}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -DELF=${elf} -P ${CHECK}
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
message(STATUS "${out}")
if(NOT rc)
  message(FATAL_ERROR "the check passed routines that leave their section")
endif()
foreach(finding "literal load from outside the section" "branch out of the section"
                "computed jump" "branch through a register")
  if(NOT out MATCHES "${finding}")
    message(FATAL_ERROR "the check did not find the ${finding}")
  endif()
endforeach()
