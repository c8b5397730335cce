# The terminal front end driven through a pipe as a person would type: it shows the screen's
# text and the sleep, and its --record replays with --script to the same screen and flash image.
set(tag ${DEMO_TAGS}/10001.mfd)
file(COPY_FILE ${DEMO_IMAGE} ${WORK}/live.img)
file(COPY_FILE ${DEMO_IMAGE} ${WORK}/replay.img)
file(REMOVE ${WORK}/live.png ${WORK}/replay.png ${WORK}/session.txt)
# Splash, menu, district 1, its summary, the first box; the box's tag on the reader and the
# tag check (the box is stamped); the power key held to sleep, then pressed to wake; quit.
set(keys 1 1 1 "\\r" 1 t "\\r" P p q)
set(typing "")
foreach(k ${keys})
  string(APPEND typing "sleep 0.5; printf '${k}'; ")
endforeach()
string(REPLACE "printf 'P'; " "printf 'P'; sleep 2; " typing "${typing}")
execute_process(
  COMMAND sh -c "(sleep 0.5; ${typing}) | ${BOXREADER} --tty --flash ${WORK}/live.img --tag ${tag} --record ${WORK}/session.txt --png ${WORK}/live.png"
  RESULT_VARIABLE status OUTPUT_VARIABLE shown ERROR_VARIABLE err TIMEOUT 60)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "the terminal session ended with ${status}: ${err}")
endif()
foreach(seen "the screen as text" "│  \\[1\\] 选择台区" "asleep: the power key" "tags on the reader: 10001.mfd")
  if(NOT shown MATCHES "${seen}")
    message(FATAL_ERROR "the terminal never showed '${seen}'")
  endif()
endforeach()

# The last picture drawn shows it awake again.
string(FIND "${shown}" "asleep: the power key" asleep REVERSE)
string(SUBSTRING "${shown}" ${asleep} -1 after)
if(NOT after MATCHES "  awake")
  message(FATAL_ERROR "the power key did not wake the terminal")
endif()

file(READ ${WORK}/session.txt session)
foreach(line "hold POWER 1200" "key POWER" "tag ${tag}" "key ENTER")
  string(FIND "${session}" "${line}" at)
  if(at LESS 0)
    message(FATAL_ERROR "the recording lacks '${line}':\n${session}")
  endif()
endforeach()

execute_process(COMMAND ${BOXREADER} --script ${WORK}/session.txt --flash ${WORK}/replay.img
                        --png ${WORK}/replay.png
                RESULT_VARIABLE status ERROR_VARIABLE err)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "the replay ended with ${status}: ${err}")
endif()
foreach(pair "live.png;replay.png" "live.img;replay.img")
  list(GET pair 0 a)
  list(GET pair 1 b)
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${WORK}/${a} ${WORK}/${b} RESULT_VARIABLE differ)
  if(differ)
    message(FATAL_ERROR "${a} and ${b} differ; the session:\n${session}")
  endif()
endforeach()
execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${WORK}/live.img ${DEMO_IMAGE} RESULT_VARIABLE differ)
if(NOT differ)
  message(FATAL_ERROR "the session stamped no box: the flash image is the demo image")
endif()
