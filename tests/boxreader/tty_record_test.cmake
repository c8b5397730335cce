# The terminal front end driven through a pipe as a person would type: it shows the screen's
# text and the sleep, and its --record replays with --script to the same screen and flash image.
set(tag ${DEMO_TAGS}/10001.mfd)
file(COPY_FILE ${DEMO_IMAGE} ${WORK}/live.img)
file(COPY_FILE ${DEMO_IMAGE} ${WORK}/replay.img)
file(REMOVE ${WORK}/live.png ${WORK}/replay.png ${WORK}/session.txt)
# Splash, menu, district 1, its summary, the first box; the box's tag on the reader and the
# tag check (the box is stamped); the power key held to sleep, then pressed to wake; quit. Each
# key waits for the screen the key before it brings.
set(steps
  "show Kelv科技" "key 1" "show 选择台区" "key 1" "show 杨柳村3号台区" "key 1" "show 应抄表箱:5"
  "key \\r" "show 从头抄表" "key 1" "show 表箱号10001" "key t" "show tags on the reader: 10001.mfd"
  "key \\r" "show 已抄" "key P" "show asleep: the power key" "key p" "show   awake" "key q")
list(JOIN steps "\n" steps)
file(WRITE ${WORK}/typing.txt "${steps}\n")
file(REMOVE ${WORK}/live.out)
execute_process(
  COMMAND bash -c "set -o pipefail; '${TYPIST}' '${WORK}/typing.txt' '${WORK}/live.out' | '${BOXREADER}' --tty --flash '${WORK}/live.img' --tag '${tag}' --record '${WORK}/session.txt' --png '${WORK}/live.png' > '${WORK}/live.out'"
  RESULT_VARIABLE status ERROR_VARIABLE err TIMEOUT 80)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "the terminal session ended with ${status}: ${err}")
endif()
file(READ ${WORK}/live.out shown)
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
