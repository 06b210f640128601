#!/usr/bin/env bash
# A person's first minute with the program: the title box, the menus, the keys, a too-small
# window, leaving with E, and the terminal as it was before.
set -uo pipefail
ZARNXU="$1"
BUILD_DIR="$2"
source "$(dirname "$0")/lib.sh"

e2e_start_shell
send "cd '$E2E_DIR' && stty -g > before.stty && echo BEFORE-MARK" Enter
wait_for 'BEFORE-MARK' || fail "shell did not answer"

# More than one argument: the usage lines and status 255, the screen untouched.
send "'$ZARNXU' A B; echo status=\$?" Enter
wait_for 'status=255' || fail "zarnxu A B did not end with 255"
screen_text | grep -q 'Too many variables passed' || fail "no usage line"
screen_text | grep -q 'USAGE: ZARNXU COM1' || fail "no usage example"

send "'$ZARNXU' --version; echo status=\$?" Enter
wait_for 'status=0' || fail "--version did not end with 0"
send "clear; echo SHELL-SCREEN-MARK" Enter
wait_for '^SHELL-SCREEN-MARK' || fail "clear did not run"

send "'$ZARNXU'; echo exit-status=\$?" Enter
wait_for "$(lit "$(trn_text 7)")" 10 || fail "title box did not appear"
screen_text | grep -q '╔' || fail "title box has no double-line corner"
screen_text | grep -Eq "$(lit "$(trn_text 1)")" || fail "text 1 missing from the title box"

send Enter
wait_for 'MTU1' || fail "main menu did not appear after Enter"
expect_row 3 'Version 3\.02'
expect_row 5 "$(lit "$(trn_text 9)").*$(lit "$(trn_text 11)").*$(lit "$(trn_text 13)").*$(lit "$(trn_text 17)")"
expect_row 6 "$(lit "$(trn_text 10)")"

# The highlighted item is black on light grey; Right, Ctrl-D and Ctrl-S move it.
highlighted() { tmux -L "$E2E_SOCKET" capture-pane -e -p -t main | sed -n 5p; }
send Right
wait_for "$(lit "$(trn_text 12)")" || fail "Right did not move to item 2"
send C-d
wait_for "$(lit "$(trn_text 15)")" || fail "Ctrl-D did not move to item 3"
send C-s
wait_for "$(lit "$(trn_text 12)")" || fail "Ctrl-S did not move back to item 2 (flow control on?)"
send Left Left
wait_for "$(lit "$(trn_text 18)")" || fail "Left from item 1 did not wrap to item 4"
highlighted | grep -q $'\e\\[30m\e\\[47m'"$(trn_text 17)" ||
  highlighted | grep -q "47m$(trn_text 17)" || fail "item 4 is not shown black on light grey"
send Right

# S opens the read/change sub-menu; F1 and Esc go back.
send s
wait_for 'RPM1' || fail "S did not open the sub-menu"
expect_row 3 "$(lit "$(trn_text 19)")"
expect_row 5 "$(lit "$(trn_text 9)") +$(lit "$(trn_text 22)")"
send Right
wait_for "$(lit "$(trn_text 23)")" || fail "Right on the sub-menu did not reach item 2"
send F1
wait_for 'MTU1' || fail "F1 did not return to the main menu"
send Enter
wait_for 'RPM1' || fail "Enter on item 1 did not open the sub-menu"
send Escape
wait_for 'MTU1' 3 || fail "Esc did not return to the main menu"

# A window smaller than 80 x 25 gets a plain message; growing it back repaints the menu.
tmux -L "$E2E_SOCKET" resize-window -t main -x 80 -y 24
wait_for 'needs a window of 80 x 25' || fail "no message for an 80 x 24 window"
screen_text | grep -q '80 x 24' || fail "the message does not say what the window has"
# Keys pressed while nothing can be seen are refused, not acted on blindly.
send Enter
sleep 0.2
tmux -L "$E2E_SOCKET" resize-window -t main -x 80 -y 25
wait_for 'MTU1' || fail "the menu did not come back after the resize"
screen_text | grep -q 'RPM1' && fail "Enter in the too-small window opened the sub-menu"

# E leaves; the shell's screen and the terminal settings are as they were.
send e
wait_for 'exit-status=0' || fail "E did not end the program with status 0"
screen_text | grep -q '^SHELL-SCREEN-MARK' || fail "the shell's screen was not restored"
send "stty -g > after.stty && cmp before.stty after.stty && echo TTY-SAME" Enter
wait_for 'TTY-SAME' || fail "terminal settings differ after the program ended"

# A SIGTERM from outside ends it through the same restore path.
# Only this run's program: other runs of the same binary may be going on beside it.
send "clear; sh -c 'echo \$\$ >zarnxu.pid; exec \"$ZARNXU\"'; echo term-status=\$?" Enter
wait_for "$(lit "$(trn_text 7)")" 10 || fail "title box did not appear the second time"
kill -TERM "$(cat "$E2E_DIR/zarnxu.pid")" || fail "could not signal the program"
wait_for 'term-status=143' || fail "SIGTERM did not end the program with status 143"
send "stty -g > after-term.stty && cmp before.stty after-term.stty && echo TTY-SAME-AFTER-TERM" Enter
wait_for 'TTY-SAME-AFTER-TERM' || fail "terminal settings differ after SIGTERM"
echo "ok"
