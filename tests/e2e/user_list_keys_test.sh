#!/usr/bin/env bash
# The write screen's file list with ten images, paged with the keys a technician reaches for:
# PgDn, PgUp, Home, End, Ctrl-Home, Ctrl-End, Down and Up, on a terminal whose description
# matches the keys it sends (TERM=screen inside tmux). The scroll arrows, the highlighted row
# and the second page's two files are checked on the screen.
set -uo pipefail
ZARNXU="$1"
BUILD_DIR="$2"
E2E_TERM=${E2E_TERM:-screen}
source "$(dirname "$0")/lib.sh"
require_sim

ff() { local i; for ((i = 0; i < $1; i++)); do printf '\377'; done; }
image() {  # name, description: a 32 K image at 60000H
  { printf '%-32s%-10s%-5s' "$2" "03/07/1996" "  32K"; ff 1; printf '%-6s%-64s' "60000H" "remarks of $1"
    ff 137; printf ' '; head -c $((32 * 1024)) /dev/zero; } >"$W/$1.pos"
}
NAMES=(IMGA IMGB IMGC IMGD IMGE IMGF IMGG IMGH IMGI IMGJ)
for n in "${NAMES[@]}"; do image "$n" "image $n"; done

start_sim

# Screen row (15 to 22) of the highlighted list line (reverse video, or black on light grey),
# empty when none is highlighted.
highlighted_row() {
  tmux -L "$E2E_SOCKET" capture-pane -e -p -t main | sed -n '15,22p' |
    awk '/(\033\[7m|\033\[47m)IMG/ { print NR + 14; exit }'
}
expect_highlight() {  # row, what the keys were
  local row i
  for ((i = 0; i < 40; i++)); do
    row="$(highlighted_row)"
    [ "$row" = "$1" ] && return 0
    sleep 0.05
  done
  fail "after $2 the highlight is on row '${row}', not on row $1"
}
list_names() { screen_text | sed -n '15,22p' | grep -o '^ IMG[A-J]' | tr -d ' ' | tr '\n' ' '; }
down_arrow() { screen_row 22 | grep -q '↓'; }
up_arrow() { screen_row 15 | grep -q '↑'; }

e2e_start_shell
send "cd '$W' && ZARNXU_COM1='$E2E_DIR/com1' '$ZARNXU' COM1; echo exit-status=\$?" Enter
wait_for "$(t 7)" 10 || fail "title box did not appear"
send Enter
wait_for 'MTU1' || fail "main menu did not appear"
send r
wait_for 'WPM1' || fail "the write screen did not open"
wait_for "^.{57}$(t 68) 1" || fail "the write screen did not finish asking the terminal"
send Enter Enter
wait_for 'WPM2' || fail "Enter on the directory did not list the files"

# First page: eight files, the down arrow only, the first line highlighted.
expect_highlight 15 "the scan"
page1="$(list_names)"
[ "$(wc -w <<<"$page1")" -eq 8 ] || fail "the first page shows '$page1', not eight files"
down_arrow || fail "no down arrow with ten files"
up_arrow && fail "an up arrow on the first page"

send End
expect_highlight 22 "End"
send Home
expect_highlight 15 "Home"

# PgDn: the last two files alone on the second page, the highlight on its first line.
send NPage
wait_for '↑' || fail "PgDn did not show the up arrow"
expect_highlight 15 "PgDn"
page2="$(list_names)"
[ "$(wc -w <<<"$page2")" -eq 2 ] || fail "the second page shows '$page2', not two files"
all="$(printf '%s\n' $page1 $page2 | sort | tr '\n' ' ')"
[ "$all" = "${NAMES[*]} " ] || fail "the two pages do not list every image once: '$all'"
down_arrow && fail "a down arrow on the last page"
send End
expect_highlight 16 "End on the second page"
send Down
expect_highlight 16 "Down on the last file"  # refused with a beep
send PPage
wait_gone '↑' || fail "PgUp did not go back to the first page"
expect_highlight 16 "PgUp (the line number stays)"
[ "$(list_names)" = "$page1" ] || fail "PgUp does not show the first page again"

# Ctrl-End: the last eight files, the last one highlighted; Ctrl-Home back to the top.
send C-End
wait_for '↑' || fail "Ctrl-End did not show the up arrow"
expect_highlight 22 "Ctrl-End"
last="$(awk '{print $2}' <<<"$page2")"
screen_row 22 | grep -q "^ $last " || fail "Ctrl-End does not end on the last file, $last"
send C-Home
wait_gone '↑' || fail "Ctrl-Home did not go back to the first page"
expect_highlight 15 "Ctrl-Home"

# Down past line 8 scrolls by one; Up from the top line of the first page leaves the list.
for ((i = 0; i < 8; i++)); do send Down; done
wait_for '↑' || fail "Down on the last line did not scroll"
expect_highlight 22 "eight Downs"
send C-Home
expect_highlight 15 "Ctrl-Home after scrolling"
send Up
wait_for 'WPM1' || fail "Up on the first line did not leave the list"
screen_text | sed -n '13,22p' | grep -q IMG && fail "the list stayed on the screen after leaving it"

send Escape
wait_for 'MTU1' || fail "Esc did not leave the write screen"
send e
wait_for 'exit-status=0' || fail "E did not end the program"
echo ok
