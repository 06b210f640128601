#!/usr/bin/env bash
# A technician's session against the simulated terminal: read the database into image files
# (same directory, another directory, another drive, replacing an existing image), change the
# memory allocation and read with it, cancel it again, then pick an image from the write
# screen's list and write it into the terminal, and find the write in the job log.
set -uo pipefail
ZARNXU="$1"
BUILD_DIR="$2"
source "$(dirname "$0")/lib.sh"
require_sim

E="$E2E_DIR/e"     # drive E:
mkdir -p "$W/SUB" "$E"
head -c $((512 * 1024)) /dev/urandom >"$E2E_DIR/ram.bin"
start_sim --load-ram "$E2E_DIR/ram.bin" --save-ram "$E2E_DIR/ram-after.bin" --log "$E2E_DIR/sim.log"

queries() { grep -c 'query parameters' "$E2E_DIR/sim.log"; }

# The 256-byte header the program writes, then the terminal's bytes from 60000H on.
ff() { local i; for ((i = 0; i < $1; i++)); do printf '\377'; done; }
header() {  # description, date, size text, remarks
  printf '%-32s%-10s%-5s' "$1" "$2" "$3"; ff 1; printf '%-6s%-64s' "60000H" "$4"; ff 137; printf ' '
}
expect_image() {  # file, description, remarks, kb
  local want="$E2E_DIR/expected" day size
  size="$(printf '%4dK' "$4")"
  for day in "$DAY1" "$(date +%m/%d/%Y)"; do
    { header "$2" "$day" "$size" "$3"; tail -c +$((0x60000 + 1)) "$E2E_DIR/ram.bin" | head -c $(($4 * 1024)); } >"$want"
    # The filler (bytes 118 to 254) holds the read's origin block; every other byte as written.
    if cmp -s <(head -c 118 "$want") <(head -c 118 "$1") &&
      cmp -s <(tail -c +256 "$want") <(tail -c +256 "$1"); then
      "$ZARNXU" info "$1" | grep -qx '  origin       data CRC-32 matches the header' ||
        fail "$1 records no origin that matches its data"
      return 0
    fi
  done
  fail "$1 is not the header and the terminal's $4 K ($(stat -c %s "$1" 2>/dev/null || echo missing) bytes)"
}

# One read from the read-parameters screen to the save step.
read_into_save_step() {
  send s
  wait_for 'RPM2' || fail "the read parameters screen did not open"
  wait_for "^.{57}$(t 68) 1" || fail "the read parameters screen did not finish asking the terminal"
  expect_row 9 "^.{24}$1"
  send F7
  wait_for "$(t 73)" 20 || fail "the upload did not complete"
  send F8
  wait_for 'RPM5' || fail "the save step did not open"
  expect_row 6 "$(t 36)"
}
save_and_confirm() {
  send F7
  wait_for 'RPM6' || fail "no save confirmation"
  expect_row 5 "$(t 41) +$(t 43)"
  send y
}

DAY1="$(date +%m/%d/%Y)"
e2e_start_shell
send "cd '$W' && ZARNXU_COM1='$E2E_DIR/com1' ZARNXU_DRIVE_E='$E' '$ZARNXU' COM1; echo exit-status=\$?" Enter
wait_for "$(t 7)" 10 || fail "title box did not appear"
send Enter
wait_for 'MTU1' || fail "main menu did not appear"
send s
wait_for 'RPM1' || fail "the read/change menu did not open"

# Read and save in the directory of the temporary file: a rename.
read_into_save_step ' 128K'
expect_row 9 "^.{66}60000H"
send Down Down
send -l 'SHOP1'
send Enter
send -l 'Shop one'
send Down
send -l 'first read'
save_and_confirm
wait_for 'RPM1' || fail "the menu did not come back after saving"
expect_image "$W/SHOP1.pos" "Shop one" "first read" 128
[ -e "$W/temppos.xxx" ] && fail "the temporary file is still there"

# Another directory of the same drive: a move.
read_into_save_step ' 128K'
send Down
send -l 'SUB'
send Down
send -l 'SHOP2'
save_and_confirm
wait_for 'RPM1' || fail "the menu did not come back after saving into SUB"
expect_image "$W/SUB/SHOP2.pos" "" "" 128

# The same name again, back in the start directory: the overwrite question, then the image
# is replaced.
read_into_save_step ' 128K'
send Down Space Down
send -l 'SHOP1'
send Enter
send -l 'Shop one, again'
save_and_confirm
wait_for "$(t 45)" || fail "no question before replacing SHOP1.pos"
expect_row 5 "$(t 94) +$(t 95)"
send y
wait_for 'RPM1' || fail "the menu did not come back after replacing"
expect_image "$W/SHOP1.pos" "Shop one, again" "" 128

# Another drive, its root: a copy.
read_into_save_step ' 128K'
send e
send -l '\'
send Down
send -l 'SHOP3'
save_and_confirm
wait_for 'RPM1' || fail "the menu did not come back after saving on E:"
expect_image "$E/SHOP3.pos" "" "" 128
[ -e "$W/temppos.xxx" ] && fail "the temporary file was not deleted after the copy"

# An accepted memory allocation: the next read uses it without asking the terminal.
send c
wait_for 'CPM1' || fail "the memory allocation screen did not open"
wait_for "^.{24} 128K" || fail "the terminal's size is not shown"
send -l '64'
send Enter
wait_for "^.{24}  64K" || fail "the size did not become 64 K"
send F7
wait_for 'RPM1' || fail "F7 did not accept the allocation"
before="$(queries)"
read_into_save_step '  64K'
send Down Down
send -l 'HALF'
save_and_confirm
wait_for 'RPM1' || fail "the menu did not come back after saving HALF"
expect_image "$E/HALF.pos" "" "" 64  # where the last save went: E:\
[ "$(queries)" = "$before" ] || fail "the terminal was asked although the allocation was in force"

# A cancelled allocation: the terminal's figures again, and the next read asks it.
send c
wait_for 'CPM1' || fail "the memory allocation screen did not open again"
wait_for "^.{24} 128K" || fail "entering again does not show the terminal's size"
send Escape
wait_for 'RPM1' || fail "Esc did not leave the memory allocation screen"
send s
wait_for 'RPM2' || fail "the read parameters screen did not open"
wait_for "^.{24} 128K" || fail "after the cancel the read does not use the terminal's size"
[ "$(queries)" -ge $((before + 2)) ] || fail "the terminal was not asked after the cancel"
send Escape
wait_for 'RPM1' || fail "Esc did not leave the read parameters screen"
send Escape
wait_for 'MTU1' || fail "Esc did not return to the main menu"

# Write to terminal: an image with other data, picked from the list.
head -c $((128 * 1024)) /dev/urandom >"$E2E_DIR/new.bin"
{ header "New prices" "03/07/1996" " 128K" "remarks of the new one"; cat "$E2E_DIR/new.bin"; } >"$W/NEWDATA.pos"
send r
wait_for 'WPM1' || fail "the write screen did not open"
# The port appears once the terminal has been asked; keys typed before would go to the query.
wait_for "^.{57}$(t 68) 1" || fail "the write screen did not finish asking the terminal"
expect_row 9 "^.{24} 128K"
send Enter Enter
wait_for 'WPM2' || fail "Enter on the directory did not list the files"
expect_row 13 "$(t 49)"
line="$(screen_text | sed -n '15,22p' | grep -n 'NEWDATA' | cut -d: -f1)"
[ -n "$line" ] || fail "NEWDATA is not in the list"
screen_row $((14 + line)) | grep -Eq '^ NEWDATA +New prices +03/07/1996 +128K +60000H' ||
  fail "the list line of NEWDATA is wrong: '$(screen_row $((14 + line)))'"
for ((i = 1; i < line; i++)); do send Down; done
send Left
wait_for "$(t 51)" || fail "Left did not show the remarks"
screen_row $((14 + line)) | grep -q 'remarks of the new one' || fail "the remarks view lacks the remarks"
send Right
wait_for "$(t 49)" || fail "Right did not show the information again"
send Enter
wait_for "$(t 103)" || fail "no confirmation before writing into the RAM"
send y
wait_for "$(t 73)" 20 || fail "the download did not complete"
# The write's end offers the verify beside F8; Enter does nothing there, V verifies: every
# written block read back and found as the file has it.
TEXT_CONTINUE_OR_VERIFY=163
TEXT_VERIFIED=159
wait_for "$(t $TEXT_CONTINUE_OR_VERIFY)" || fail "the write's end does not offer the verify"
send Enter
send v
wait_for "$(t $TEXT_VERIFIED)" 20 || fail "the verify did not find the terminal holding the image"
send F8
wait_for 'MTU1' || fail "the main menu did not come back after the write"

send e
wait_for 'exit-status=0' || fail "E did not end the program"
kill -TERM "$SIM_PID"
for ((i = 0; i < 100; i++)); do kill -0 "$SIM_PID" 2>/dev/null || break; sleep 0.05; done
tail -c +$((0x60000 + 1)) "$E2E_DIR/ram-after.bin" | head -c $((128 * 1024)) | cmp -s - "$E2E_DIR/new.bin" ||
  fail "the terminal's memory does not hold the image's data after the write"
# The write's line in the job log: what was written, complete, and the verify that proved it.
last="$(tail -1 "$XDG_STATE_HOME/zarnxu/jobs.jsonl")"
for field in '"operation":"write"' '"outcome":"complete"' '"proof":"verify"' \
  "\"file\":\"$W/NEWDATA.pos\"" '"bytes":131072'; do
  grep -qF -- "$field" <<<"$last" || fail "the job log's write line lacks $field: $last"
done
echo "ok"
