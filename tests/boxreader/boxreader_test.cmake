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

# A file that is no image for the loader is refused with the reason, exit status 2.
file(WRITE ${WORK}/not-an-image.bin "this is not a firmware image, only some text of the right length")
run_boxreader("screen\n" 2 out --image ${WORK}/not-an-image.bin)
if(NOT out MATCHES "not-an-image.bin: wrong magic")
  message(FATAL_ERROR "unexpected output for a bad image: ${out}")
endif()
run_boxreader("screen\n" 2 out --image ${WORK})
if(NOT out MATCHES "not a regular file")
  message(FATAL_ERROR "unexpected output for a folder as image: ${out}")
endif()

# Options it does not know, and scales it cannot draw, are refused before anything runs.
foreach(bad "--frobnicate" "--scale;0" "--scale;9" "--scale;x" "--scale" "--record;r.txt;--script;s.txt")
  execute_process(COMMAND ${BOXREADER} ${bad} RESULT_VARIABLE status ERROR_VARIABLE err)
  if(NOT status EQUAL 2 OR NOT err MATCHES "^boxreader: .*usage:")
    message(FATAL_ERROR "'${bad}' gave status ${status}: ${err}")
  endif()
endforeach()
