#!/usr/bin/env bash
# Images that record their origin, from the shell: an image read from a version-250 terminal
# carries its origin; one flipped data byte makes write and verify refuse it before anything
# is sent (exit 3, the file and both CRC-32 values named); written into a version-304
# terminal it is refused (exit 7, both terminals named) unless --any-terminal; `images` lists
# the images newest first, as JSON Lines a program can parse, and marks those that fit a port.
set -uo pipefail
ZARNXU="$1"
BUILD_DIR="$2"
source "$(dirname "$0")/lib.sh"
require_sim
unset ZARNXU_JOBLOG ZARNXU_PORT
command -v python3 >/dev/null 2>&1 || { echo "python3 is not installed: skipped"; exit 77; }

data_of() { tail -c +257 "$1"; }
writes_in() { grep -c ' write ' "$1"; }

head -c $((512 * 1024)) /dev/urandom >"$E2E_DIR/ram250.bin"
head -c $((512 * 1024)) /dev/urandom >"$E2E_DIR/ram304.bin"
OLD="$E2E_DIR/v250"
NEW="$E2E_DIR/v304"
start_sim_on "$OLD" --version 0250 --load-ram "$E2E_DIR/ram250.bin"
start_sim_on "$NEW" --version 0304 --load-ram "$E2E_DIR/ram304.bin" \
  --save-ram "$E2E_DIR/ram304.out" --log "$E2E_DIR/v304.log"
NEW_PID=$SIM_PID

"$ZARNXU" read --out "$W/shop.pos" --port "$OLD" --size 64 --description "SHOP" -q </dev/null ||
  fail "read from the version-250 terminal ended with $?"
"$ZARNXU" info "$W/shop.pos" >"$E2E_DIR/info"
grep -qx '  origin       data CRC-32 matches the header' "$E2E_DIR/info" ||
  fail "info of a fresh image: $(cat "$E2E_DIR/info")"
grep -qx '  read from    v250, 512K RAM, 128K at 60000H, basic' "$E2E_DIR/info" ||
  fail "info names no origin: $(cat "$E2E_DIR/info")"

# One data byte flipped: refused before the port is even opened.
cp "$W/shop.pos" "$W/bad.pos"
byte=$(od -An -tu1 -j 5000 -N1 "$W/bad.pos" | tr -d ' ')
printf "\\$(printf '%03o' $((byte ^ 1)))" | dd of="$W/bad.pos" bs=1 seek=5000 conv=notrunc 2>/dev/null
for cmd in "write --yes --any-terminal" "verify"; do
  # shellcheck disable=SC2086
  "$ZARNXU" $cmd --in "$W/bad.pos" --port "$NEW" </dev/null >/dev/null 2>"$E2E_DIR/err"
  status=$?
  [ "$status" = 3 ] || fail "$cmd of a damaged image ended with $status: $(cat "$E2E_DIR/err")"
  grep -qE "$W/bad.pos: data CRC-32 [0-9a-f]{8}, the header's [0-9a-f]{8}$" "$E2E_DIR/err" ||
    fail "$cmd's refusal: $(cat "$E2E_DIR/err")"
done
[ -s "$E2E_DIR/v304.log" ] && fail "the terminal was sent something: $(head -3 "$E2E_DIR/v304.log")"
"$ZARNXU" info "$W/bad.pos" | grep -qx '  origin       data CRC-32 does not match the header' ||
  fail "info of the damaged image says it matches"

# Into a terminal of another version and command set: refused after the query, naming both.
"$ZARNXU" write --in "$W/shop.pos" --yes --port "$NEW" </dev/null >/dev/null 2>"$E2E_DIR/err"
status=$?
[ "$status" = 7 ] || fail "write into the version-304 terminal ended with $status"
grep -q 'v250, 512K RAM, 128K at 60000H, basic.*v304, 512K RAM, 128K at 60000H, paged' \
  "$E2E_DIR/err" || fail "the refusal names not both terminals: $(cat "$E2E_DIR/err")"
[ "$(writes_in "$E2E_DIR/v304.log")" = 0 ] || fail "the refused write sent blocks"
"$ZARNXU" write --in "$W/shop.pos" --yes --any-terminal --use-file-size --port "$NEW" -q </dev/null ||
  fail "write --any-terminal ended with $?"

# An older image (no block) and a file that is no image beside them.
{
  head -c 118 "$W/shop.pos"
  for ((i = 0; i < 137; i++)); do printf '\377'; done
  printf ' '
  data_of "$W/shop.pos"
} >"$W/older.pos"
printf '%-32s%-10s' "OLD ONE" "03/07/1996" | dd of="$W/older.pos" bs=1 conv=notrunc 2>/dev/null
echo "not an image" >"$W/notes.pos"

(cd "$W" && "$ZARNXU" images --json) >"$E2E_DIR/list" 2>"$E2E_DIR/err" ||
  fail "images --json ended with $?: $(cat "$E2E_DIR/err")"
grep -q 'notes.pos: not an image' "$E2E_DIR/err" || fail "the file that is no image is not named"
"$ZARNXU" images --json --check --for-port "$OLD" "$W" >"$E2E_DIR/checked" 2>/dev/null ||
  fail "images --check --for-port ended with $?"
"$ZARNXU" images --json --for-port "$NEW" "$W" >"$E2E_DIR/for304" 2>/dev/null ||
  fail "images --for-port ended with $?"
python3 - "$E2E_DIR/list" "$E2E_DIR/checked" "$E2E_DIR/for304" <<'PY' || fail "images: $(cat "$E2E_DIR/list")"
import json, sys
plain, checked, for304 = ([json.loads(l) for l in open(f)] for f in sys.argv[1:4])
names = [e["name"] for e in plain]
# Newest first: the two read today (same time, then by name), the one of 1996 last.
assert names == ["bad.pos", "shop.pos", "older.pos"], names
shop = plain[1]
assert shop["origin"] is True and shop["version"] == 250 and shop["command_set"] == "basic", shop
assert shop["ram_kb"] == 512 and shop["database_start"] == 0x60000 and shop["database_kb"] == 128, shop
assert shop["size_kb"] == 64 and shop["start"] == 0x60000 and shop["description"] == "SHOP", shop
assert shop["proof"] == "none" and shop["read_time"].endswith("Z"), shop
assert [e["crc"] for e in plain] == ["unchecked", "unchecked", "none"], plain
assert plain[2]["origin"] is False and plain[2]["version"] is None, plain[2]
assert "fits" not in shop, shop
by = {e["name"]: e for e in checked}
assert by["bad.pos"]["crc"] == "differs" and by["shop.pos"]["crc"] == "matches", checked
assert by["shop.pos"]["data_crc32"] == by["shop.pos"]["crc32"], checked
assert by["shop.pos"]["fits"] is True and by["older.pos"]["fits"] is None, checked
assert {e["name"]: e["fits"] for e in for304}["shop.pos"] is False, for304
PY

sim_end() { kill -TERM "$1" 2>/dev/null; wait "$1" 2>/dev/null; }
sim_end "$NEW_PID"
cmp -s <(tail -c +$((0x60000 + 1)) "$E2E_DIR/ram304.out" | head -c 65536) <(data_of "$W/shop.pos") ||
  fail "the version-304 terminal does not hold the image written with --any-terminal"
echo "PASS"
