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

# Steps longer than a day of virtual time are typing mistakes: refused as bad lines.
run_boxreader("screen\nwait 86400001\n" 2 out)
if(NOT out MATCHES "line 2: '86400001' ms is more than a day")
  message(FATAL_ERROR "unexpected output for a long wait: ${out}")
endif()
run_boxreader("hold F2 999999999\n" 2 out)
if(NOT out MATCHES "line 1: '999999999' ms is more than a day")
  message(FATAL_ERROR "unexpected output for a long hold: ${out}")
endif()

# Input files are refused by their type before anything is read: a folder, a fifo or a device
# neither hangs nor aborts the program; the message names the file.
execute_process(COMMAND mkfifo ${WORK}/fifo)
foreach(bad ${WORK} ${WORK}/fifo /dev/zero)
  run_boxreader("tag ${bad}\n" 2 out)
  if(NOT out MATCHES "line 1: ${bad}: is a (folder|fifo|device), not a file")
    message(FATAL_ERROR "unexpected output for the tag ${bad}: ${out}")
  endif()
  foreach(option --script --tag --flash)
    execute_process(COMMAND ${BOXREADER} ${option} ${bad} INPUT_FILE /dev/null TIMEOUT 20
                    RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
    if(NOT status EQUAL 2 OR NOT err MATCHES "${bad}")
      message(FATAL_ERROR "${option} ${bad}: status ${status}, expected 2: ${err}")
    endif()
  endforeach()
endforeach()
file(REMOVE ${WORK}/fifo)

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

# Scripts check themselves: a screen is marked with its line and virtual time (unless --plain);
# expect, expect-row and expect-not pass on what the screen shows, and the first that fails
# ends the run with status 1, its line, what it looked for and the screen it saw.
run_boxreader("key 1\nscreen\nexpect 抄表子系统\nexpect-row 3    Marn抄表子系统\nexpect-not 未抄\n" 0 out)
if(NOT out MATCHES "^-- line 2, [0-9]+\\.[0-9][0-9][0-9] s\n\n\n   Marn抄表子系统\n")
  message(FATAL_ERROR "the screen is not marked with its line and time: ${out}")
endif()
run_boxreader("key 1\nscreen\n" 0 out --plain)
if(NOT out MATCHES "^\n\n   Marn抄表子系统\n" OR out MATCHES "-- line")
  message(FATAL_ERROR "--plain printed more than the screen: ${out}")
endif()
foreach(case "expect 未检测到卡;expected '未检测到卡' on the screen"
             "expect-not Marn;expected no 'Marn' on the screen"
             "expect-row 3 Marn抄表子系统;expected row 3 to read 'Marn抄表子系统'")
  list(GET case 0 check)
  list(GET case 1 message)
  file(REMOVE ${WORK}/failed.png)
  run_boxreader("key 1\n${check}\nscreen\n" 1 out --png ${WORK}/failed.png)
  if(NOT out MATCHES "^boxreader: line 2, [0-9.]+ s: ${message}; it shows:\n.* 3 \\|   Marn抄表子系统\n"
     OR NOT EXISTS ${WORK}/failed.png)
    message(FATAL_ERROR "'${check}' did not fail as it should: ${out}")
  endif()
endforeach()
# An expect with nothing to look for, or a row the screen does not have, is a bad line.
foreach(case "expect   ;'expect' needs the text to look for" "expect-not # a comment;'expect-not' needs"
             "expect-row 21 x;expected a screen row from 1 to 20, got '21'" "expect-row;'expect-row' needs a row")
  list(GET case 0 check)
  list(GET case 1 message)
  run_boxreader("screen\n${check}\n" 2 out)
  if(NOT out MATCHES "line 2: ${message}" OR out MATCHES "Marn")
    message(FATAL_ERROR "'${check}' was not refused as it should: ${out}")
  endif()
endforeach()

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
