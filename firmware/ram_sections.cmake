# The firmware's RAM under names of its own in the host build: the sections of the firmware
# library's variables (.data and .bss, or .data.NAME and .bss.NAME where each variable has its
# own) become firmware_data and firmware_bss, whose bounds the linker names, so that a test
# process can give the firmware the RAM of a fresh boot. gcov's counters (.bss.__gcov0.NAME in
# the coverage build) are not the firmware's: they keep their sections and outlive the resets.
# Sections of pointers set at load time (.data.rel*) keep theirs too.
#   cmake -DOBJDUMP= -DOBJCOPY= -DLIBRARY= -P ram_sections.cmake
execute_process(COMMAND ${OBJDUMP} -h ${LIBRARY} OUTPUT_VARIABLE table RESULT_VARIABLE rc)
if(rc)
  message(FATAL_ERROR "${OBJDUMP} cannot read ${LIBRARY}")
endif()
string(REPLACE "\n" ";" lines "${table}")
set(sections)
foreach(line IN LISTS lines)
  if(line MATCHES "^ *[0-9]+ (\\.(data|bss)(\\.[^ ]+)?) ")
    set(section ${CMAKE_MATCH_1})
    set(kind ${CMAKE_MATCH_2})
    if(NOT section MATCHES "^\\.data\\.rel(\\.|$)|\\.__gcov")
      list(APPEND sections "${section}=firmware_${kind}")
    endif()
  endif()
endforeach()
list(REMOVE_DUPLICATES sections)
list(TRANSFORM sections PREPEND "--rename-section;")
execute_process(COMMAND ${OBJCOPY} ${sections} ${LIBRARY} RESULT_VARIABLE rc)
if(rc)
  message(FATAL_ERROR "${OBJCOPY} cannot rename the sections of ${LIBRARY}")
endif()
