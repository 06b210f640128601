#!/usr/bin/env bash
# A terminal without colours and a locale without UTF-8: line-drawing characters from the
# terminal's own set, and the highlighted item in reverse video.
set -uo pipefail
ZARNXU="$1"
BUILD_DIR="$2"
E2E_LANG=C
E2E_TERM=vt100
source "$(dirname "$0")/lib.sh"

e2e_start_shell
send "cd '$E2E_DIR' && '$ZARNXU'; echo exit-status=\$?" Enter
wait_for 'MTU1|Enter' 10 || fail "the program did not start"
send Enter
wait_for 'MTU1' || fail "main menu did not appear"
# The double lines of the frame come out as the terminal's line-drawing 'q' (horizontal line).
wait_row 2 '^q{20,}' || fail "frame row 2 is not drawn with line-drawing characters"
reverse=$'\e\\[7m'"$(trn_text 9)"
for ((i = 0; i < 100; i++)); do
  row5=$(tmux -L "$E2E_SOCKET" capture-pane -e -p -t main | sed -n 5p)
  printf '%s' "$row5" | grep -q "$reverse" && break
  sleep 0.05
done
printf '%s' "$row5" | grep -q "$reverse" || fail "item 1 is not in reverse video: $(printf '%q' "$row5")"
send e
wait_for 'exit-status=0' || fail "E did not end the program"
echo ok
