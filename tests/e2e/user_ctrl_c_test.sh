#!/usr/bin/env bash
# The ways out a Linux terminal's user reaches for. In a window one row too small the message
# says how to leave and Ctrl-C ends the program at once, the terminal given back. Full size,
# Ctrl-C leaves an operation screen as Esc does, stops a running read as F6 does (never the
# program, even in a window made too small meanwhile), goes back from the save menu and ends
# the program on the main menu, status 0.
set -uo pipefail
ZARNXU="$1"
BUILD_DIR="$2"
source "$(dirname "$0")/lib.sh"
require_sim

start_sim --pace
e2e_start_shell
run_line="cd '$W' && ZARNXU_COM1='$E2E_DIR/com1' '$ZARNXU' COM1; echo \"ended with \$?\""

tmux -L "$E2E_SOCKET" resize-window -t main -x 80 -y 24 >/dev/null
send "clear; $run_line" Enter
wait_for 'needs a window of 80 x 25' 10 || fail "no word of the window's size"
wait_for 'Ctrl-C or q leaves the program' || fail "the message does not say how to leave"
send C-c
wait_for '^ended with 0$' || fail "Ctrl-C in the small window did not end the program with 0"
# The terminal is given back: what is typed is echoed, line by line.
send "echo back-in-the-shell" Enter
wait_for '^back-in-the-shell$' || fail "the terminal was not given back"

tmux -L "$E2E_SOCKET" resize-window -t main -x 80 -y 25 >/dev/null
send "clear; $run_line" Enter
wait_for "$(t 7)" 10 || fail "title box did not appear"
send Enter
wait_for 'MTU1' || fail "main menu did not appear"
send r
wait_for 'WPM1' || fail "the write screen did not open"
wait_for "$(t 68) 1" 10 || fail "the write screen did not finish asking the terminal"
send C-c
wait_for 'MTU1' || fail "Ctrl-C did not leave the write screen"
send s s
wait_for "^.{57}$(t 68) 1" 10 || fail "the read parameters screen did not finish asking the terminal"
send F7
wait_for '▄' 10 || fail "the read did not start"
send C-c
wait_for "^.{18}$(t 74)" || fail "Ctrl-C did not stop the read as F6 does"
screen_text | grep -q '^ended with' && fail "Ctrl-C during the read ended the program"
send F8
wait_for 'RPM1' || fail "F8 after the stop did not return to the save menu"
# A window made too small during a read: Ctrl-C there stops the read, it does not leave the
# program with the terminal half read, and q is refused.
wait_for 'RPM1' || fail "F8 after the stop did not return to the save menu"
send s
wait_for "^.{57}$(t 68) 1" 10 || fail "the read parameters screen did not open again"
send F7
wait_for '▄' 10 || fail "the second read did not start"
tmux -L "$E2E_SOCKET" resize-window -t main -x 80 -y 24 >/dev/null
wait_for 'needs a window of 80 x 25' 10 || fail "no word of the window's size during the read"
send q
send C-c
sleep 0.5
screen_text | grep -q '^ended with' && fail "Ctrl-C or q in a small window ended the program during a read"
tmux -L "$E2E_SOCKET" resize-window -t main -x 80 -y 25 >/dev/null
wait_for "^.{18}$(t 74)" 10 || fail "Ctrl-C in the small window did not stop the read as F6 does"
send F8
wait_for 'RPM1' || fail "F8 after the stop did not return to the save menu"
send C-c
wait_for 'MTU1' || fail "Ctrl-C on the save menu did not go back to the main menu"
send C-c
wait_for '^ended with 0$' || fail "Ctrl-C on the main menu did not end the program with 0"
echo ok
