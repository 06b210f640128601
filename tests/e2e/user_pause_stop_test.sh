#!/usr/bin/env bash
# A read against a terminal that answers at the real line rate, so that it lasts: F5 pauses it
# (the pause hint, the CONTINUE prompt, no CPU used while paused), F8 resumes it (the hint goes,
# the bar graph goes on growing), F6 stops it (the stopped status, F8 back to the menu). The
# stopped read leaves no image file behind, only the partial temporary file.
set -uo pipefail
ZARNXU="$1"
BUILD_DIR="$2"
source "$(dirname "$0")/lib.sh"
require_sim

start_sim --pace

# CPU time (user + system, in clock ticks) the program has used so far.
cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }
# Cells of the bar graph drawn so far (rows 14 to 20, inside the frame).
bar_cells() { screen_text | sed -n '14,20p' | cut -c3-53 | grep -o '[▄█]' | wc -l; }

e2e_start_shell
send "cd '$W' && ZARNXU_COM1='$E2E_DIR/com1' exec '$ZARNXU' COM1" Enter
wait_for "$(t 7)" 10 || fail "title box did not appear"
PID="$(tmux -L "$E2E_SOCKET" display -p -t main '#{pane_pid}')"
send Enter
wait_for 'MTU1' || fail "main menu did not appear"
send s s
wait_for 'RPM2' || fail "the read parameters screen did not open"
wait_for "^.{57}$(t 68) 1" || fail "the read parameters screen did not finish asking the terminal"
send F7
wait_for 'RPM3' || fail "the read did not start"
expect_row 6 "$(t 34)"
wait_for '▄' 5 || fail "no progress within five seconds"

send F5
wait_for "^ $(t 83)" || fail "F5 did not show the pause hint on row 24"
expect_row 6 "^ $(t 35)"
before_cells="$(bar_cells)"
before_cpu="$(cpu_ticks "$PID")"
sleep 1
after_cpu="$(cpu_ticks "$PID")"
[ $((after_cpu - before_cpu)) -le 5 ] || fail "the program used $((after_cpu - before_cpu)) ticks of CPU in a second of pause"
[ "$(bar_cells)" = "$before_cells" ] || fail "the graph went on growing during the pause"

send F8
wait_gone "$(t 83)" || fail "F8 did not take the pause hint away"
expect_row 6 "^ $(t 34)"
for ((i = 0; i < 80; i++)); do [ "$(bar_cells)" -gt "$before_cells" ] && break; sleep 0.05; done
[ "$(bar_cells)" -gt "$before_cells" ] || fail "the read did not go on after F8"

send F6
wait_for "^.{18}$(t 74)" || fail "F6 did not show the stopped status at row 11, column 19"
expect_row 6 "^ $(t 35)"
send F8
wait_for 'RPM1' || fail "F8 after the stop did not return to the read/change menu"
expect_row 11 '^ *$'
ls "$W"/*.pos >/dev/null 2>&1 && fail "a stopped read left an image file: $(ls "$W")"
[ -e "$W/temppos.xxx" ] && fail "the stopped read left its temporary file behind"

send Escape
wait_for 'MTU1' || fail "Esc did not return to the main menu"
send e
for ((i = 0; i < 100; i++)); do kill -0 "$PID" 2>/dev/null || break; sleep 0.05; done
kill -0 "$PID" 2>/dev/null && fail "E did not end the program"
echo ok
