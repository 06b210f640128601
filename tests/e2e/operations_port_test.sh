#!/usr/bin/env bash
# A port on the command line that is no serial port: the serial port screen, its checks, and
# a port that opens.
set -uo pipefail
ZARNXU="$1"
BUILD_DIR="$2"
source "$(dirname "$0")/lib.sh"
require_sim

start_sim

e2e_start_shell
send "cd '$E2E_DIR' && ZARNXU_COM1='$E2E_DIR/com1' ZARNXU_COM2='$E2E_DIR/none' '$ZARNXU' COM7; echo exit-status=\$?" Enter
wait_for "$(t 7)" 10 || fail "title box did not appear"
send Enter
wait_for "$(t 69)" || fail "COM7 was not refused"
send F8
wait_for 'SCP1' || fail "the serial port screen did not follow"
expect_row 6 "$(t 16)"
expect_row 11 "$(t 93)"
expect_row 11 "^.{38}7"

check_digit() {  # digit, text number of the refusal
  send "$1"
  wait_for "$(t "$2")" || fail "typing $1 did not give text $2"
  send F8
  wait_gone "$(t "$2")" || fail "the message did not go after F8"
  expect_row 11 "^.{38}7"  # the value from the screen's opening comes back
}
check_digit 3 71
check_digit 2 71
check_digit 9 69
send a Enter Up Left
expect_row 11 "^.{38}7"
send 1
send F7
wait_for 'MTU1' || fail "port 1, which leads to the terminal, was not accepted"

# From the menu: a port that cannot be opened, and Esc keeps the one in use.
send c
wait_for 'SCP1' || fail "C did not open the serial port screen"
expect_row 11 "^.{38}1"
send 2
wait_for "$(t 71)" || fail "COM2 opened although it leads nowhere"
send F8
send Escape
wait_for 'MTU1' || fail "Esc did not leave the serial port screen"
send e
wait_for 'exit-status=0' || fail "E did not end the program"
echo "ok"
