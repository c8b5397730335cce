# Runs boxreader on scripts and checks its exit status, its output and its PNG.
function(run_boxreader script expect_status out_var)
  file(WRITE ${WORK}/script.txt "${script}")
  execute_process(COMMAND ${BOXREADER} --script ${WORK}/script.txt ${ARGN}
                  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT status EQUAL expect_status)
    message(FATAL_ERROR "status ${status}, expected ${expect_status}: ${err}")
  endif()
  set(${out_var} "${out}${err}" PARENT_SCOPE)
endfunction()

# A bad line names its number, and nothing runs (no screen is printed).
run_boxreader("screen\nkey 1\nkey NOPE\n" 2 out)
if(NOT out MATCHES "line 3: unknown key 'NOPE'" OR out MATCHES "Kelv")
  message(FATAL_ERROR "unexpected output for a bad key: ${out}")
endif()
run_boxreader("screen\nfrobnicate\n" 2 out)
if(NOT out MATCHES "line 2: unknown command 'frobnicate'")
  message(FATAL_ERROR "unexpected output for a bad command: ${out}")
endif()

# The last screen as PNG: the main menu.
file(REMOVE ${WORK}/menu.png)
run_boxreader("key 1\nscreen\n" 0 out --png ${WORK}/menu.png)
if(NOT out MATCHES "Marn抄表子系统")
  message(FATAL_ERROR "the main menu was not shown: ${out}")
endif()
file(READ ${WORK}/menu.png head LIMIT 8 HEX)
if(NOT head STREQUAL "89504e470d0a1a0a")
  message(FATAL_ERROR "menu.png is not a PNG file")
endif()
