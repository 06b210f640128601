#!/usr/bin/env bash
# The commands from the shell, run without a terminal: each refusal of the exit table that
# comes before the terminal is asked (usage, not an image, existing output, port missing,
# port held by the full-screen program), its one line on standard error with no terminal
# codes, and the job log's table after a read and save on the full screen.
set -uo pipefail
ZARNXU="$1"
BUILD_DIR="$2"
source "$(dirname "$0")/lib.sh"
require_sim

export XDG_STATE_HOME="$E2E_DIR/state"
unset ZARNXU_JOBLOG ZARNXU_PORT
start_sim
PORT="$E2E_DIR/com1"

# A 32 K image after a 256-byte header.
{
  printf '%-32s%s%s\377%s%-64s' "E2E" "03/07/1996" "  32K" "60000H" ""
  head -c 137 /dev/zero | tr '\0' '\377'
  printf ' '
  head -c 32768 /dev/zero | tr '\0' 'd'
} >"$W/good.pos"
head -c 2000 "$W/good.pos" >"$W/short.pos"
printf 'not an image\n' >"$W/notes.pos"

# status | arguments | what standard error must hold (a literal text)
ROWS=(
  "2|read|zarnxu: read: --out FILE is required"
  "2|read --out $W/x.pos --size 100|zarnxu: read: --size 100: $(trn_text 57)"
  "2|write --in $W/good.pos|--yes is required"
  "2|read --out - --json|--json and --out - both want standard output"
  "3|write --in $W/notes.pos --yes --port $PORT|zarnxu: write: $(trn_text 61): $W/notes.pos"
  "3|verify --in $W/short.pos --port $PORT|$(trn_text 70): $W/short.pos holds 1744 of 32768 bytes"
  "4|read --out $W/good.pos --port $PORT|zarnxu: read: $W/good.pos: exists (--force replaces it)"
  "5|read --out $W/new.pos --port $E2E_DIR/no-such-tty|$(trn_text 71): No such device: $E2E_DIR/no-such-tty"
  "5|read --out $W/new.pos --port auto-adapter|no such port: auto-adapter"
)
run_rows() {
  local row status args said got
  for row in "${ROWS[@]}"; do
    IFS='|' read -r status args said <<<"$row"
    # shellcheck disable=SC2086
    (cd "$W" && "$ZARNXU" $args) </dev/null >"$E2E_DIR/out" 2>"$E2E_DIR/err"
    got=$?
    [ "$got" = "$status" ] || fail "zarnxu $args ended with $got, not $status: $(cat "$E2E_DIR/err")"
    grep -qF -- "$said" "$E2E_DIR/err" || fail "zarnxu $args said: $(cat "$E2E_DIR/err")"
    if grep -q $'[\e\r]' "$E2E_DIR/err"; then fail "zarnxu $args wrote control characters"; fi
  done
}
run_rows
[ -e "$W/new.pos" ] && fail "a refused read left a file"

# Every line of the help within 80 columns.
"$ZARNXU" --help | awk 'length($0) > 80 { bad = 1 } END { exit bad }' ||
  fail "--help has lines wider than 80 columns"

# The full-screen program holds the port: a command on it is refused at once.
e2e_start_shell
send "cd '$W' && ZARNXU_COM1='$PORT' '$ZARNXU' COM1; echo exit-status=\$?" Enter
wait_for "$(t 7)" 10 || fail "title box did not appear"
send Enter
wait_for 'MTU1' || fail "main menu did not appear"
"$ZARNXU" read --out "$W/new.pos" --port "$PORT" </dev/null >/dev/null 2>"$E2E_DIR/err"
[ "$?" = 5 ] || fail "a read on a held port did not end with 5: $(cat "$E2E_DIR/err")"
grep -qF "In use by another program: $PORT" "$E2E_DIR/err" || fail "busy port: $(cat "$E2E_DIR/err")"

# A read and save on the full screen, then its line in the job log.
send s
wait_for 'RPM1' || fail "the read/change menu did not open"
send s
wait_for "^.{57}$(t 68) 1" 10 || fail "the read parameters screen did not finish asking the terminal"
send F7
wait_for "$(t 73)" 20 || fail "the upload did not complete"
send F8
wait_for 'RPM5' || fail "the save step did not open"
send Down Down
send -l 'LOGGED'
send F7
wait_for 'RPM6' || fail "no save confirmation"
send y
wait_for 'RPM1' || fail "the menu did not come back after saving"
send E
send E
wait_for 'exit-status=0' 10 || fail "the program did not end"

"$ZARNXU" log </dev/null >"$E2E_DIR/out" 2>"$E2E_DIR/err" || fail "log failed: $(cat "$E2E_DIR/err")"
grep -Eq "^[0-9T:-]+Z +read +COM1 +60000H 128K +131072 complete +$W/LOGGED.pos$" "$E2E_DIR/out" ||
  fail "no line of the read in the log: $(cat "$E2E_DIR/out")"
"$ZARNXU" log --json -n 1 </dev/null >"$E2E_DIR/out"
crc="$("$ZARNXU" info "$W/LOGGED.pos" | sed -n 's/^  crc-32 *//p')"
grep -q "\"file\":\"$W/LOGGED.pos\",\"crc32\":\"$crc\"" "$E2E_DIR/out" ||
  fail "the log's line has not the image's CRC-32 $crc: $(cat "$E2E_DIR/out")"
echo ok
