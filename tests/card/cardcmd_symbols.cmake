# The object module cardcmd: it defines exactly the Mifare commands, under their C names, and
# leaves exactly the listed references (plus the compiler's runtime) to the program that links
# it. Checked with the host's nm on the host objects and, when the cross tools are there, on
# cardcmd compiled for the target, which then links into a C program with nothing but stand-ins
# for those references.
#   -DNM= -DOBJECTS=a.o|b.o          host tools and objects
#   -DCOVERAGE=ON                    the host objects count their lines (the coverage build)
#   -DARM_CXX= -DARM_CC= -DARM_NM= -DSOURCE= -DINCLUDE= -DTOOLCHAIN= -DDEFINES=a|b -DWORK=
#   -DPROGRAM=dir                    the C program (tag_reader.c, no_board.c)
set(commands mif_open mif_close mif_request mif_anticoll mif_select mif_load_key
  mif_authentication mif_read mif_write mif_increment mif_decrement mif_transfer mif_restore
  mif_initival mif_halt mif_readrom mif_writerom)
set(required Port_Set delayms rc531_register_write rc531_register_read FlushFIFO SetBitMask
  ClearBitMask getError getErrorNoKEYERR)
set(library memset memcpy)  # listed too, but the compiler may expand them in place
set(runtime "^(__aeabi_|__gnu_|__stack_chk_|__asan_|__ubsan_|__sanitizer_|_GLOBAL_OFFSET_TABLE_$)")
# What counting lines adds to the host objects of the coverage build: gcov's runtime and, in an
# unoptimised build, C++'s unwinder for the cleanups that count the calls an exception leaves.
set(counting "")
if(COVERAGE)
  set(counting "^(__gcov_|_Unwind_Resume$|__gxx_personality_v0$|DW\\.ref\\.__gxx_personality_v0$)")
endif()

# Symbol names from nm output, as the linker sees them: a C++ name would not link from C.
function(symbol_names nm_output out)
  string(REPLACE "\n" ";" lines "${nm_output}")
  set(names)
  foreach(line IN LISTS lines)
    if(line MATCHES "^[0-9a-fA-F ]* [A-Za-z] (.+)$")
      list(APPEND names "${CMAKE_MATCH_1}")
    endif()
  endforeach()
  list(REMOVE_DUPLICATES names)
  set(${out} "${names}" PARENT_SCOPE)
endfunction()

function(check label nm objects counting)
  execute_process(COMMAND ${nm} -g --defined-only ${objects} OUTPUT_VARIABLE defined_out
                  RESULT_VARIABLE rc1)
  execute_process(COMMAND ${nm} -u ${objects} OUTPUT_VARIABLE undefined_out RESULT_VARIABLE rc2)
  if(rc1 OR rc2)
    message(FATAL_ERROR "${label}: ${nm} failed")
  endif()
  symbol_names("${defined_out}" defined)
  symbol_names("${undefined_out}" undefined)
  list(REMOVE_ITEM undefined ${defined})  # references between the module's own objects
  list(FILTER undefined EXCLUDE REGEX "${runtime}")
  if(counting)
    list(FILTER defined EXCLUDE REGEX "${counting}")
    list(FILTER undefined EXCLUDE REGEX "${counting}")
  endif()

  set(extra_defined ${defined})
  list(REMOVE_ITEM extra_defined ${commands})
  set(missing_defined ${commands})
  list(REMOVE_ITEM missing_defined ${defined})
  set(extra_undefined ${undefined})
  list(REMOVE_ITEM extra_undefined ${required} ${library})
  set(missing_undefined ${required})
  list(REMOVE_ITEM missing_undefined ${undefined})
  if(extra_defined OR missing_defined OR extra_undefined OR missing_undefined)
    message(FATAL_ERROR "${label}: defines also [${extra_defined}], lacks [${missing_defined}]; "
                        "needs also [${extra_undefined}], does not need [${missing_undefined}]")
  endif()
  message(STATUS "${label}: defines ${defined}; needs ${undefined}")
endfunction()

string(REPLACE "|" ";" OBJECTS "${OBJECTS}")
check("host" "${NM}" "${OBJECTS}" "${counting}")

if(ARM_CXX AND ARM_CC AND ARM_NM)
  include(${TOOLCHAIN})  # the target's compiler flags
  separate_arguments(flags UNIX_COMMAND "${CMAKE_CXX_FLAGS_INIT} -Os -DNDEBUG -std=c++20")
  string(REPLACE "|" ";" DEFINES "${DEFINES}")
  list(TRANSFORM DEFINES PREPEND "-D")
  set(object ${WORK}/cardcmd_arm.o)
  execute_process(COMMAND ${ARM_CXX} ${flags} ${DEFINES} -I${INCLUDE} -c ${SOURCE} -o ${object}
                  RESULT_VARIABLE rc ERROR_VARIABLE err)
  if(rc)
    message(FATAL_ERROR "arm: cannot compile ${SOURCE}: ${err}")
  endif()
  check("arm" "${ARM_NM}" "${object}" "")

  separate_arguments(c_flags UNIX_COMMAND "${CMAKE_C_FLAGS_INIT} -Os")
  set(program ${WORK}/tag_reader_arm.elf)
  execute_process(COMMAND ${ARM_CC} ${c_flags} -std=c11 -pedantic-errors -Wall -Wextra -Werror
                    -I${INCLUDE} -I${PROGRAM} ${PROGRAM}/tag_reader.c ${PROGRAM}/no_board.c
                    ${object} -specs=nosys.specs -Wl,--gc-sections -o ${program}
                  RESULT_VARIABLE rc ERROR_VARIABLE err)
  if(rc)
    message(FATAL_ERROR "arm: the C program does not build with cardcmd alone: ${err}")
  endif()
  message(STATUS "arm: the C program links with cardcmd alone: ${program}")
else()
  message(STATUS "arm: no arm-none-eabi tools, the target object and program not checked")
endif()
