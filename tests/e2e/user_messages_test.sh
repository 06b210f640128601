#!/usr/bin/env bash
# What a new user is told: no terminal gives one line and status 1 at once, -h is --help, the
# query says it is asking the terminal and Esc stops it, Alt-S is one refused key, and a save
# ends with where the image went on the sub-menu until the next key.
set -uo pipefail
ZARNXU="$1"
BUILD_DIR="$2"
source "$(dirname "$0")/lib.sh"
require_sim

# The first two frames go unanswered: the first query waits long enough to be seen.
start_sim --fault lost:1-2

e2e_start_shell
send "cd '$W'" Enter

# Without a terminal on standard input: one line on standard error and status 1, at once (a
# program that waited on would be ended by timeout with 124).
send "clear; timeout 5 '$ZARNXU' COM1 </dev/null 2>err.txt; echo nt-status=\$? lines=\$(wc -l <err.txt)" Enter
wait_for '^nt-status=' 10 || fail "no status from the run without a terminal"
wait_for '^nt-status=1 lines=1$' 1 || fail "a run without a terminal did not end with status 1 and one line at once"
grep -q 'must be a terminal' "$W/err.txt" || fail "the line does not say what is missing: $(cat "$W/err.txt")"

send "clear; '$ZARNXU' -h | head -1" Enter
wait_for '^Usage: zarnxu' || fail "-h does not print the help"

send "clear; ZARNXU_COM1='$E2E_DIR/com1' '$ZARNXU' COM1; echo exit-status=\$?" Enter
wait_for "$(t 7)" 10 || fail "title box did not appear"
send Enter
wait_for 'MTU1' || fail "main menu did not appear"
send s
wait_for 'RPM1' || fail "the read/change menu did not open"

# The read asks the terminal, which keeps silent: row 24 says so; Esc stops the query.
send s
wait_for "^ $(t 137)" 5 || fail "no hint on row 24 while the terminal is asked"
send Escape
wait_for "$(t 80)" 5 || fail "Esc did not stop the query"
send F8
wait_for 'RPM1' || fail "the sub-menu did not come back after the stopped query"

# Alt-S arrives as Esc and S at once: one refused key, neither leaving nor reading.
send M-s
sleep 0.5
screen_text | grep -q 'RPM1' || fail "Alt-S left the sub-menu"
screen_text | grep -q 'RPM2' && fail "Alt-S started a read"

# A read and save: the sub-menu then says where the image went, until the next key.
send s
wait_for "^.{57}$(t 68) 1" 10 || fail "the read parameters screen did not finish asking the terminal"
send F7
wait_for "$(t 73)" 20 || fail "the upload did not complete"
send F8
wait_for 'RPM5' || fail "the save step did not open"
send Down Down
send -l 'SHOP9'
send F7
wait_for 'RPM6' || fail "no save confirmation"
send y
wait_for 'RPM1' || fail "the sub-menu did not come back after saving"
wait_for "^ $(t 138) C:SHOP9\.pos" 2 || fail "row 24 does not say where the image went"
[ -s "$W/SHOP9.pos" ] || fail "no SHOP9.pos"
send Right
wait_gone "$(t 138)" 2 || fail "the next key did not clear the message"
expect_row 6 "$(t 23)"

send e e
wait_for 'exit-status=0' || fail "the program did not end with status 0"
echo "ok"
