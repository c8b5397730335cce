#!/bin/sh
# Types into the terminal front end as a person would: each key once the screen shows what the
# key before it brought, never after a fixed time. STEPS holds one step a line: "show TEXT"
# waits until OUT (the front end's output) shows TEXT in what it drew since the last key;
# "key K" types K (printf escapes: \r is Enter). A step that never comes fails after a minute,
# which only a hung run takes; the front end then reads the end of its input and quits.
steps=$1 out=$2
drawn=0  # bytes of OUT drawn before the last key
while IFS= read -r step; do
  case $step in
    "show "*)
      text=${step#show }
      tries=0
      until [ -f "$out" ] && tail -c +$((drawn + 1)) "$out" | grep -qF -- "$text"; do
        tries=$((tries + 1))
        if [ $tries -gt 600 ]; then
          echo "the terminal never showed '$text'" >&2
          exit 1
        fi
        sleep 0.1
      done ;;
    "key "*)
      drawn=$(stat -c %s "$out")
      printf "${step#key }" ;;
    *) echo "not a step: $step" >&2; exit 2 ;;
  esac
done < "$steps"
