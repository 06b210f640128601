#!/usr/bin/env bash
# The commands' transfers against the simulated terminal, without a terminal of their own: a
# read compared with the terminal's memory (to a file and to standard output), a write and its
# verify, a verify that finds a difference, the refusals that need the terminal (range, no
# answer, hang-up), JSON Lines held to the schema (a name that is not UTF-8 too), two reads
# racing for one name, a flash write that the terminal's version stops before page 3, a write
# stopped by SIGINT, four reads at once on four lines, and the job log's line of each.
set -uo pipefail
ZARNXU="$1"
BUILD_DIR="$2"
source "$(dirname "$0")/lib.sh"
require_sim
unset ZARNXU_JOBLOG ZARNXU_PORT
require_schema

DB=$((0x60000))
# A simulated terminal on line $1 with the rest as its options; its pid in LAST_SIM.
sim_on() {
  start_sim_on "$@"
  LAST_SIM=$SIM_PID
}
# Ends the simulated terminal $1 (pid) so that it saves its memory.
sim_end() {
  kill -TERM "$1" 2>/dev/null
  wait "$1" 2>/dev/null
}
# The data of an image file (after its 256-byte header).
data_of() { tail -c +257 "$1"; }
# $3 bytes of the memory file $1 from offset $2.
memory_at() { tail -c +$(($2 + 1)) "$1" | head -c "$3"; }
no_controls() { if grep -q $'[\e\r]' "$1"; then fail "$2 wrote control characters"; fi; }

head -c $((512 * 1024)) /dev/urandom >"$E2E_DIR/ram.bin"
L="$E2E_DIR/line"
sim_on "$L" --load-ram "$E2E_DIR/ram.bin" --save-ram "$E2E_DIR/ram.out"
SIM1=$LAST_SIM

# A read of the database area: the image holds the terminal's bytes; progress without a
# terminal is plain lines; the end line names the file and the CRC-32.
"$ZARNXU" read --out "$W/db.pos" --port "$L" </dev/null >"$E2E_DIR/out" 2>"$E2E_DIR/err" ||
  fail "read ended with $?: $(cat "$E2E_DIR/err")"
cmp -s <(data_of "$W/db.pos") <(memory_at "$E2E_DIR/ram.bin" $DB $((128 * 1024))) ||
  fail "the image read is not the terminal's memory"
no_controls "$E2E_DIR/err" read
crc=$("$ZARNXU" info "$W/db.pos" | awk '/crc-32/ { print $2 }')
grep -qE "^read $W/db.pos: 131072 bytes in [0-9:]+, CRC-32 $crc, not verified$" "$E2E_DIR/err" ||
  fail "read's end line: $(tail -1 "$E2E_DIR/err")"

# Piped: the image read to standard output is read from standard input by info, with the same
# CRC-32; -v puts every frame on standard error, and the progress lines stay plain.
"$ZARNXU" read -o - -p "$L" -v </dev/null 2>"$E2E_DIR/trace" | "$ZARNXU" info - >"$E2E_DIR/info" \
  2>"$E2E_DIR/err" || fail "read -o - | info - ended with $?: $(cat "$E2E_DIR/trace" "$E2E_DIR/err")"
grep -qx "standard input" "$E2E_DIR/info" || fail "info - named: $(head -1 "$E2E_DIR/info")"
grep -qx "  crc-32       $crc" "$E2E_DIR/info" || fail "info - of the pipe: $(cat "$E2E_DIR/info")"
grep -qE '^[0-9:.]+ TX +[0-9]+ 01 ' "$E2E_DIR/trace" || fail "-v traced no frame: $(head "$E2E_DIR/trace")"
grep -qE '^[0-9:.]+ RX ' "$E2E_DIR/trace" || fail "-v traced no reply: $(head "$E2E_DIR/trace")"
no_controls "$E2E_DIR/trace" "read -v"
# compare takes the pipe as one of its images, paired with the file by address.
"$ZARNXU" read -o - -p "$L" -q </dev/null | "$ZARNXU" compare - "$W/db.pos" >"$E2E_DIR/out" 2>&1 ||
  fail "compare - of the same memory ended with $?: $(cat "$E2E_DIR/out")"

# The same range to standard output, read twice: the same image.
"$ZARNXU" read --out - --twice --port "$L" -q </dev/null >"$W/stdout.pos" 2>"$E2E_DIR/err" ||
  fail "read --out - ended with $?: $(cat "$E2E_DIR/err")"
[ -s "$E2E_DIR/err" ] && fail "read -q said: $(cat "$E2E_DIR/err")"
cmp -s <(data_of "$W/stdout.pos") <(data_of "$W/db.pos") || fail "--out - gave another image"

# A range of its own, as JSON Lines: every line an object, begin, progress and end in order.
"$ZARNXU" read --out "$W/part.pos" --start 64000 --size 32 --json --port "$L" </dev/null \
  >"$E2E_DIR/json" 2>"$E2E_DIR/err" || fail "read --json ended with $?: $(cat "$E2E_DIR/err")"
python3 - "$E2E_DIR/json" <<'PY' || fail "the JSON lines: $(cat "$E2E_DIR/json")"
import json, sys
events = [json.loads(line) for line in open(sys.argv[1])]
kinds = [e["event"] for e in events]
assert kinds[0] == "begin" and kinds[-1] == "end" and set(kinds) <= {"begin", "progress", "end"}, kinds
end = events[-1]
assert end["start"] == "64000H" and end["size_kb"] == 32 and end["bytes"] == 32768, end
assert end["blocks_done"] == end["blocks_total"] == 64, end
PY
cmp -s <(data_of "$W/part.pos") <(memory_at "$E2E_DIR/ram.bin" $((0x64000)) 32768) ||
  fail "the range read is not the terminal's memory"

# A write of another image, verified by default; then the terminal's memory holds it.
# Its header is db.pos's without the origin block (as an older file has it): the data is new.
{
  head -c 118 "$W/db.pos"
  for ((i = 0; i < 137; i++)); do printf '\377'; done
  printf ' '
  head -c $((128 * 1024)) /dev/urandom
} >"$W/new.pos"
"$ZARNXU" write --in "$W/new.pos" --yes --port "$L" --json </dev/null >"$E2E_DIR/write.json" \
  2>"$E2E_DIR/err" || fail "write ended with $?: $(cat "$E2E_DIR/err")"
grep -q '"event":"end".*"outcome":"complete".*"verify":"verified","differing_blocks":0,' \
  "$E2E_DIR/write.json" || fail "write's end: $(tail -1 "$E2E_DIR/write.json")"
"$ZARNXU" verify --in "$W/new.pos" --port "$L" </dev/null >/dev/null 2>"$E2E_DIR/err" ||
  fail "verify of what was written ended with $?: $(cat "$E2E_DIR/err")"
# The image read before no longer matches: exit 1, how many blocks and the first address.
# Quiet hides the progress, not that verdict.
"$ZARNXU" verify --in "$W/db.pos" --port "$L" -q </dev/null >/dev/null 2>"$E2E_DIR/err"
[ "$?" = 1 ] || fail "a verify that differs did not end with 1: $(cat "$E2E_DIR/err")"
grep -qF "$(trn_text 160) 256, $(trn_text 161) 60000H" "$E2E_DIR/err" ||
  fail "the differing verify said: $(cat "$E2E_DIR/err")"
"$ZARNXU" verify --in "$W/db.pos" --port "$L" --json </dev/null >"$E2E_DIR/differs.json" 2>/dev/null
[ "$?" = 1 ] || fail "a verify that differs did not end with 1 with --json"
grep -q '"event":"end".*"outcome":"differs".*"differing_blocks":256,"first_differing_address":393216}' \
  "$E2E_DIR/differs.json" || fail "the differing verify's end: $(tail -1 "$E2E_DIR/differs.json")"
# An image of another size needs the choice, named by the flags.
"$ZARNXU" write --in "$W/part.pos" --yes --port "$L" --json </dev/null >"$E2E_DIR/refused.json" \
  2>"$E2E_DIR/err"
[ "$?" = 7 ] || fail "a write of another size did not end with 7: $(cat "$E2E_DIR/err")"
grep -qF -- "--use-file-size or --use-terminal-size" "$E2E_DIR/err" ||
  fail "the size question said: $(cat "$E2E_DIR/err")"
grep -q '"event":"error".*"outcome":"refused".*"exit_status":7' "$E2E_DIR/refused.json" ||
  fail "the refused write's event: $(cat "$E2E_DIR/refused.json")"
schema_valid "$E2E_DIR/json" "$E2E_DIR/write.json" "$E2E_DIR/differs.json" "$E2E_DIR/refused.json" ||
  fail "events against the schema"

# A name that is not UTF-8: the events and the log stay JSON and keep the name's bytes.
odd="$W/caf"$'\xe9'".pos"
"$ZARNXU" read --out "$odd" --size 32 --json --port "$L" </dev/null >"$E2E_DIR/odd.json" \
  2>"$E2E_DIR/err" || fail "read to a name that is not UTF-8 ended with $?: $(cat "$E2E_DIR/err")"
schema_valid "$E2E_DIR/odd.json" || fail "events of a name that is not UTF-8"
python3 - "$E2E_DIR/odd.json" "$odd" <<'PY' || fail "the name's bytes: $(tail -1 "$E2E_DIR/odd.json")"
import json, os, sys
end = json.loads(open(sys.argv[1], "rb").readlines()[-1])
assert end["file"].endswith("caf\ufffd.pos"), end
assert bytes.fromhex(end["file_hex"]) == os.fsencode(sys.argv[2]), end
PY

# Two reads to one new name at once: one saves, the other says the name was taken meanwhile.
sim_on "$L.a" --turnaround 20
sim_on "$L.b" --turnaround 20
"$ZARNXU" read --out "$W/race.pos" --size 32 --port "$L.a" -q </dev/null 2>"$E2E_DIR/race.a" &
ra=$!
"$ZARNXU" read --out "$W/race.pos" --size 32 --port "$L.b" -q </dev/null 2>"$E2E_DIR/race.b" &
rb=$!
wait "$ra"
sa=$?
wait "$rb"
sb=$?
[ "$sa$sb" = 04 ] || [ "$sa$sb" = 40 ] ||
  fail "two reads to one name ended with $sa and $sb: $(cat "$E2E_DIR/race.a" "$E2E_DIR/race.b")"
grep -qF "race.pos: the name was taken meanwhile by another file (--force replaces it)" \
  "$E2E_DIR/race.a" "$E2E_DIR/race.b" || fail "the loser said: $(cat "$E2E_DIR/race.a" "$E2E_DIR/race.b")"

# A flash image past page 3 to a terminal whose version stops there: 7, the pages written.
sim_on "$L.flash" --flash-kb 1024 --page3 present
{
  printf '%-32s%s%s\377%s%-64s' "FLASH" "03/07/1996" "1024K" "80000H" ""
  head -c 137 /dev/zero | tr '\0' '\377'
  printf ' '
  head -c $((1024 * 1024)) /dev/urandom
} >"$W/flash.pos"
"$ZARNXU" write --in "$W/flash.pos" --yes --use-file-range --port "$L.flash" </dev/null \
  >/dev/null 2>"$E2E_DIR/err"
[ "$?" = 7 ] || fail "a flash write stopped before page 3 did not end with 7: $(cat "$E2E_DIR/err")"
grep -qF "$(trn_text 121): written: flash pages 0 to 2, the first 768K of 1024K from 80000H" \
  "$E2E_DIR/err" || fail "the flash write said: $(cat "$E2E_DIR/err")"
sim_end "$SIM1"
cmp -s <(memory_at "$E2E_DIR/ram.out" $DB $((128 * 1024))) <(data_of "$W/new.pos") ||
  fail "the terminal's memory does not hold the image written"

# Refused by the terminal's figures: a range across 80000H of a terminal without a version.
sim_on "$L.nv" --no-version
"$ZARNXU" read --out "$W/x.pos" --start 70000 --size 128 --port "$L.nv" </dev/null \
  >/dev/null 2>"$E2E_DIR/err"
[ "$?" = 7 ] || fail "a range refused did not end with 7: $(cat "$E2E_DIR/err")"
grep -qF "$(trn_text 162)" "$E2E_DIR/err" || fail "the range refusal said: $(cat "$E2E_DIR/err")"
# No answer, and a line that hangs up: 6, the text the full screen shows (and the device).
sim_on "$L.mute" --fault lost:p=1
"$ZARNXU" read --out "$W/x.pos" --port "$L.mute" </dev/null >/dev/null 2>"$E2E_DIR/err"
[ "$?" = 6 ] || fail "no answer did not end with 6: $(cat "$E2E_DIR/err")"
grep -qF "$(trn_text 72)" "$E2E_DIR/err" || fail "no answer said: $(cat "$E2E_DIR/err")"
grep -qF "$L.mute" "$E2E_DIR/err" || fail "no answer did not name the device: $(cat "$E2E_DIR/err")"
sim_on "$L.gone" --fault hangup:2
"$ZARNXU" read --out "$W/x.pos" --port "$L.gone" </dev/null >/dev/null 2>"$E2E_DIR/err"
[ "$?" = 6 ] || fail "a hang-up did not end with 6: $(cat "$E2E_DIR/err")"
grep -qF "$L.gone" "$E2E_DIR/err" || fail "the hang-up did not name the device: $(cat "$E2E_DIR/err")"
[ -e "$W/x.pos" ] && fail "a read that failed left a file"

# SIGINT mid-write on a line at the real rate: 130, the warning, the line's settings back.
sim_on "$L.slow" --pace
before=$(stty -F "$L.slow" -g)
"$ZARNXU" write --in "$W/new.pos" --yes --port "$L.slow" </dev/null >/dev/null 2>"$E2E_DIR/err" &
writer=$!
for ((i = 0; i < 100; i++)); do
  grep -q ' [1-9][0-9]* B ' "$E2E_DIR/err" 2>/dev/null && break
  sleep 0.1
done
kill -INT "$writer"
wait "$writer"
[ "$?" = 130 ] || fail "a write stopped by SIGINT did not end with 130: $(cat "$E2E_DIR/err")"
grep -qF "$(trn_text 127)" "$E2E_DIR/err" || fail "no partial-write warning: $(cat "$E2E_DIR/err")"
[ "$(stty -F "$L.slow" -g)" = "$before" ] || fail "the line's settings were not given back"

# Four reads at once on four lines, each exact.
pids=()
for n in 1 2 3 4; do
  head -c $((512 * 1024)) /dev/urandom >"$E2E_DIR/ram$n.bin"
  sim_on "$L$n" --load-ram "$E2E_DIR/ram$n.bin"
done
for n in 1 2 3 4; do
  "$ZARNXU" read --out "$W/four$n.pos" --size 64 --port "$L$n" -q </dev/null 2>"$E2E_DIR/err$n" &
  pids+=($!)
done
for n in 1 2 3 4; do
  wait "${pids[$((n - 1))]}" || fail "read $n of four ended with $?: $(cat "$E2E_DIR/err$n")"
  cmp -s <(data_of "$W/four$n.pos") <(memory_at "$E2E_DIR/ram$n.bin" $DB 65536) ||
    fail "read $n of four is not its terminal's memory"
done

# The job log: one line per transfer that reached the terminal, with its outcome and proof.
python3 - "$XDG_STATE_HOME/zarnxu/jobs.jsonl" "$W" <<'PY' || fail "the job log: $(cat "$XDG_STATE_HOME/zarnxu/jobs.jsonl")"
import json, sys
jobs = [json.loads(line) for line in open(sys.argv[1])]
w = sys.argv[2]
by = [(j["operation"], j["outcome"], j["file"], j.get("proof")) for j in jobs]
want = [
    ("read", "complete", w + "/db.pos", "none"),
    ("read", "complete", None, "none"),
    ("read", "complete", None, "none"),
    ("read", "complete", None, "verified read"),
    ("read", "complete", w + "/part.pos", "none"),
    ("write", "complete", w + "/new.pos", "verify"),
    ("verify", "complete", w + "/new.pos", "verify"),
    ("verify", "differs", w + "/db.pos", "verify"),
    ("verify", "differs", w + "/db.pos", "verify"),
    ("write", "refused", w + "/part.pos", "none"),
    ("read", "complete", w + "/caf\ufffd.pos", "none"),
    ("read", "complete", w + "/race.pos", "none"),
    ("read", "failed", None, "none"),
    ("write", "refused", w + "/flash.pos", "verify"),
    ("read", "refused", None, "none"),
    ("read", "failed", None, "none"),
    ("read", "failed", None, "none"),
    ("write", "stopped", w + "/new.pos", "none"),
]
# The two reads to one name end in either order.
at = want.index(("read", "complete", w + "/race.pos", "none"))
race = slice(at, at + 2)
assert sorted(by[race], key=repr) == sorted(want[race], key=repr), by
assert by[:at] + by[at + 2:len(want)] == want[:at] + want[at + 2:], by
assert sorted(j["file"] for j in jobs[len(want):]) == [w + "/four%d.pos" % n for n in (1, 2, 3, 4)], by
assert jobs[0]["crc32"] and jobs[0]["bytes"] == 131072 and jobs[0]["start"] == "60000H", jobs[0]
# A refusal names the range asked for; a flash write cut short the pages it wrote.
refused = jobs[want.index(("write", "refused", w + "/part.pos", "none"))]
assert (refused["start_address"], refused["size_bytes"]) == (0x64000, 32768), refused
flash = jobs[want.index(("write", "refused", w + "/flash.pos", "verify"))]
assert flash["bytes"] == 768 * 1024 and flash["size_bytes"] == 1024 * 1024, flash
PY
schema_valid "$XDG_STATE_HOME/zarnxu/jobs.jsonl" || fail "the job log against the schema"
exit 0
