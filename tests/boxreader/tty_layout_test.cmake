# The terminal front end in terminals of three sizes, under tmux as a person would run it: at
# 80 x 24 the screen's text with Hanzi at double width, the key line and the status line; grown
# to 132 x 43 the Braille picture; shrunk below 80 x 24 the size it needs; and the terminal given
# back on quit and on a signal. Every step waits for what the pane shows, never for a time.
# The panes as drawn stay in ${WORK}/tty_layout/ for a look.
set(out ${WORK}/tty_layout)
file(REMOVE_RECURSE ${out})  # and the socket of a server a failed run left
file(MAKE_DIRECTORY ${out})
file(COPY_FILE ${DEMO_IMAGE} ${out}/tty.img)
set(tmux tmux -S ${out}/tmux.sock -f /dev/null)

function(pane var)
  execute_process(COMMAND ${tmux} capture-pane -p -t ${session} OUTPUT_VARIABLE shown)
  set(${var} "${shown}" PARENT_SCOPE)
endfunction()

# Polls the pane until it shows text (a regular expression); fails with what it shows after a
# minute, which only a hung run takes.
function(wait_for text)
  foreach(i RANGE 600)
    pane(shown)
    if(shown MATCHES "${text}")
      return()
    endif()
    execute_process(COMMAND sleep 0.1)
  endforeach()
  execute_process(COMMAND ${tmux} kill-server)
  message(FATAL_ERROR "the pane never showed '${text}'; it shows:\n${shown}")
endfunction()

function(keys)
  execute_process(COMMAND ${tmux} send-keys -t ${session} ${ARGN})
endfunction()

function(state var)
  execute_process(COMMAND ${tmux} display -p -t ${session} "#{alternate_on} #{cursor_flag}" OUTPUT_VARIABLE s
                  OUTPUT_STRIP_TRAILING_WHITESPACE)
  set(${var} "${s}" PARENT_SCOPE)
endfunction()

# A run in a pane of cols x rows, in a session of its own on the one server; the shell says how
# it ended and keeps the pane open.
function(start name cols rows)
  set(session ${name} PARENT_SCOPE)
  execute_process(COMMAND ${tmux} new-session -d -x ${cols} -y ${rows} -s ${name}
    "${BOXREADER} --tty --flash ${out}/tty.img; echo \"boxreader ended: $?\"; sleep 120"
    RESULT_VARIABLE status ERROR_VARIABLE err)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "tmux could not start a session: ${err}")
  endif()
endfunction()

start(first 80 24)
wait_for("Kelv科技")
state(s)
if(NOT s STREQUAL "1 0")
  message(FATAL_ERROR "not on the alternate screen with the cursor hidden: ${s}")
endif()
# From the splash to the first meter of box 10001, read by force.
foreach(step "1;选择台区" "1;3:杨柳村3号台区" "1;应抄表箱:5" "Enter;从头抄表" "1;表箱号10001  1/5" "0;户号:0001010001")
  list(GET step 0 key)
  list(GET step 1 seen)
  keys(${key})
  wait_for("${seen}")
endforeach()
pane(small)
file(WRITE ${out}/80x24.txt "${small}")
# The screen's rows in their frame, a Hanzi taking two columns, then the key line and the state.
foreach(line "│台区:城东变1号台区  │\n" "│倍率:1          已抄│\n" "\n└────────────────────┘\nEnter=确认 Bksp=清除 Up/Dn .* q=quit\nawake  boot 1  backlight (on|off)  tags: none  [0-9.]+ s")
  if(NOT small MATCHES "${line}")
    message(FATAL_ERROR "80 x 24 lacks '${line}':\n${small}")
  endif()
endforeach()

execute_process(COMMAND ${tmux} resize-window -t ${session} -x 132 -y 43)
wait_for("the screen as text")
wait_for("│  │户号:0001010001")
pane(large)
file(WRITE ${out}/132x43.txt "${large}")
if(large MATCHES "┌────" OR NOT large MATCHES "  q           quit\n")
  message(FATAL_ERROR "132 x 43 did not redraw as the picture:\n${large}")
endif()

execute_process(COMMAND ${tmux} resize-window -t ${session} -x 60 -y 20)
wait_for("needs a terminal of at least 80 x 24")
execute_process(COMMAND ${tmux} resize-window -t ${session} -x 80 -y 24)
wait_for("│户号:0001010001     │")

keys(q)
wait_for("boxreader ended: 0")
state(s)
if(NOT s STREQUAL "0 1")
  message(FATAL_ERROR "after q the terminal is not given back: ${s}")
endif()

# A signal ends the run and the terminal is given back all the same.
start(signalled 80 24)
wait_for("Kelv科技")
execute_process(COMMAND ${tmux} display -p -t ${session} "#{pane_pid}" OUTPUT_VARIABLE shell OUTPUT_STRIP_TRAILING_WHITESPACE)
execute_process(COMMAND pgrep -P ${shell} -x boxreader OUTPUT_VARIABLE run OUTPUT_STRIP_TRAILING_WHITESPACE)
execute_process(COMMAND kill -TERM ${run})
wait_for("boxreader ended: 143")
state(s)
if(NOT s STREQUAL "0 1")
  message(FATAL_ERROR "after a signal the terminal is not given back: ${s}")
endif()

# Too small to draw anything: refused with the size it needs, before the run.
start(small 60 20)
wait_for("boxreader ended: 2")
pane(refused)
string(REPLACE "\n" "" refused "${refused}")
if(NOT refused MATCHES "needs a terminal of at least 80 x 24 .*this one is 60 x 20")
  message(FATAL_ERROR "a small terminal was not refused as it should be:\n${refused}")
endif()
execute_process(COMMAND ${tmux} kill-server)
