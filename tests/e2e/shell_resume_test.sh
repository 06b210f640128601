#!/usr/bin/env bash
# The commands' changed-only write and their resumes against the simulated terminal: a write
# of an image the terminal holds and of one that differs in one block; a write stopped by
# SIGINT and resumed; the resume refused with a damaged journal and with other figures; a
# read stopped by SIGINT and resumed, its image marked as joined.
set -uo pipefail
ZARNXU="$1"
BUILD_DIR="$2"
source "$(dirname "$0")/lib.sh"
require_sim
unset ZARNXU_JOBLOG ZARNXU_PORT
require_schema

DB=$((0x60000))
STATE="$XDG_STATE_HOME/zarnxu"
data_of() { tail -c +257 "$1"; }
memory_at() { tail -c +$(($2 + 1)) "$1" | head -c "$3"; }
sim_end() {
  kill -TERM "$1" 2>/dev/null
  wait "$1" 2>/dev/null
}
# Runs a command in the background until its progress reaches $1 percent, then sends SIGINT;
# its status in STOPPED.
stop_at() {
  local percent="$1" err="$2" pid i
  shift 2
  "$@" </dev/null >/dev/null 2>"$err" &
  pid=$!
  for ((i = 0; i < 400; i++)); do
    grep -qE " ($percent|[$((percent / 10 + 1))-9][0-9])% " "$err" 2>/dev/null && break
    sleep 0.05
  done
  kill -INT "$pid"
  wait "$pid"
  STOPPED=$?
}
# The end event of JSON lines, as "left written read_back".
changed_figures() {
  python3 -c 'import json, sys
e = [json.loads(l) for l in open(sys.argv[1])][-1]
assert e["event"] == "end", e
print(e["blocks_left"], e["blocks_written"], e["blocks_read_back"])' "$1"
}

# Terminals' memories: A; A but for one byte of the database's block 5; B. An image is read
# from a terminal, so that its header's record of its data holds.
head -c $((512 * 1024)) /dev/urandom >"$E2E_DIR/ram.bin"
python3 - "$E2E_DIR/ram.bin" "$E2E_DIR/ram1.bin" <<'PY'
import sys
b = bytearray(open(sys.argv[1], "rb").read())
b[0x60000 + 5 * 512 + 17] ^= 0x40
open(sys.argv[2], "wb").write(b)
PY
head -c $((512 * 1024)) /dev/urandom >"$E2E_DIR/ramB.bin"
L="$E2E_DIR/line"
start_sim_on "$L" --load-ram "$E2E_DIR/ramB.bin"
"$ZARNXU" read --out "$W/new.pos" --size 32 --port "$L" -q </dev/null 2>"$E2E_DIR/err" ||
  fail "read of B ended with $?: $(cat "$E2E_DIR/err")"
sim_end "$SIM_PID"
start_sim_on "$L" --load-ram "$E2E_DIR/ram.bin"
FAST=$SIM_PID

# --changed of the image the terminal holds: every block read, none written, no verify after.
"$ZARNXU" read --out "$W/p32.pos" --size 32 --port "$L" -q </dev/null 2>"$E2E_DIR/err" ||
  fail "read ended with $?: $(cat "$E2E_DIR/err")"
"$ZARNXU" write --in "$W/p32.pos" --yes --use-file-size --changed --json --port "$L" \
  </dev/null >"$E2E_DIR/json" 2>"$E2E_DIR/err" || fail "write --changed ended with $?: $(cat "$E2E_DIR/err")"
[ "$(changed_figures "$E2E_DIR/json")" = "64 0 0" ] ||
  fail "--changed of the image held: $(tail -1 "$E2E_DIR/json")"
schema_valid "$E2E_DIR/json" || fail "the --changed events do not follow the schema"
sim_end "$FAST"
# One block differs: it alone is written and read back.
start_sim_on "$L" --load-ram "$E2E_DIR/ram1.bin" --save-ram "$E2E_DIR/ram.out"
FAST=$SIM_PID
"$ZARNXU" write --in "$W/p32.pos" --yes --use-file-size --changed --json --port "$L" \
  </dev/null >"$E2E_DIR/json" 2>"$E2E_DIR/err" || fail "write --changed ended with $?: $(cat "$E2E_DIR/err")"
[ "$(changed_figures "$E2E_DIR/json")" = "63 1 1" ] ||
  fail "--changed of one block: $(tail -1 "$E2E_DIR/json")"
sim_end "$FAST"
cmp -s <(memory_at "$E2E_DIR/ram.out" $DB 32768) <(data_of "$W/p32.pos") ||
  fail "the terminal does not hold the image after --changed"

# A write stopped at half by SIGINT keeps its journal and says how to go on; the resume sends
# only what was not proven, verifies the whole range and removes the journal.
S="$E2E_DIR/slow"
start_sim_on "$S" --pace --load-ram "$E2E_DIR/ram.bin" --save-ram "$E2E_DIR/slow.out" \
  --log "$E2E_DIR/slow.log"
SLOW=$SIM_PID
stop_at 50 "$E2E_DIR/err" "$ZARNXU" write --in "$W/new.pos" --yes --use-file-size --port "$S"
[ "$STOPPED" = 130 ] || fail "the stopped write ended with $STOPPED: $(cat "$E2E_DIR/err")"
grep -qF "$(trn_text 127)" "$E2E_DIR/err" || fail "no partial-write warning: $(cat "$E2E_DIR/err")"
grep -qF -- "--resume" "$E2E_DIR/err" || fail "the stop does not name --resume: $(cat "$E2E_DIR/err")"
ls "$STATE"/write-*.journal >/dev/null 2>&1 || fail "no journal kept"
"$ZARNXU" write --in "$W/new.pos" --yes --use-file-size --resume --port "$S" </dev/null \
  >/dev/null 2>"$E2E_DIR/err" || fail "the resumed write ended with $?: $(cat "$E2E_DIR/err")"
grep -qE "new.pos: 32768 bytes in .*, verified$" "$E2E_DIR/err" ||
  fail "the resumed write's end: $(tail -1 "$E2E_DIR/err")"
ls "$STATE"/write-*.journal >/dev/null 2>&1 && fail "the completed write left its journal"
writes=$(grep -c '  write ' "$E2E_DIR/slow.log")
[ "$writes" -le 66 ] || fail "$writes blocks sent for a range of 64"

# The resume refused: a damaged journal is ignored with a message; other figures name both.
stop_at 10 "$E2E_DIR/err" "$ZARNXU" write --in "$W/p32.pos" --yes --use-file-size --port "$S"
[ "$STOPPED" = 130 ] || fail "the second stopped write ended with $STOPPED: $(cat "$E2E_DIR/err")"
journal=$(ls "$STATE"/write-*.journal)
cp "$journal" "$E2E_DIR/journal.good"
sed -i 's/^done [0-9]*/done 99/' "$journal"
"$ZARNXU" write --in "$W/p32.pos" --yes --use-file-size --resume --port "$S" </dev/null \
  >/dev/null 2>"$E2E_DIR/err"
[ "$?" = 2 ] || fail "a damaged journal was resumed from: $(cat "$E2E_DIR/err")"
grep -qF "damaged" "$E2E_DIR/err" || fail "the damaged journal was not named: $(cat "$E2E_DIR/err")"
cp "$E2E_DIR/journal.good" "$journal"
sim_end "$SLOW"
cmp -s <(memory_at "$E2E_DIR/slow.out" $DB 32768) <(data_of "$W/new.pos") &&
  fail "the test needs the second write stopped before its end"
start_sim_on "$S" --pace --db-start 50000
OTHER=$SIM_PID
"$ZARNXU" write --in "$W/p32.pos" --yes --use-file-size --use-file-address --any-terminal \
  --resume --port "$S" \
  </dev/null >/dev/null 2>"$E2E_DIR/err"
[ "$?" = 7 ] || fail "a resume on other figures did not end with 7: $(cat "$E2E_DIR/err")"
grep -qE "now v300, 512K RAM, [0-9]+K at 50000H" "$E2E_DIR/err" &&
  grep -qE "then v300, 512K RAM, [0-9]+K at 60000H" "$E2E_DIR/err" ||
  fail "the refusal does not name both figures: $(cat "$E2E_DIR/err")"
sim_end "$OTHER"

# A read stopped by SIGINT keeps what it read in the journal, not beside its output; the
# resume reads the rest and marks the image as joined.
R="$E2E_DIR/read"
start_sim_on "$R" --pace --load-ram "$E2E_DIR/ram.bin"
stop_at 50 "$E2E_DIR/err" "$ZARNXU" read --out "$W/joined.pos" --size 32 --port "$R"
[ "$STOPPED" = 130 ] || fail "the stopped read ended with $STOPPED: $(cat "$E2E_DIR/err")"
[ -e "$W/joined.pos" ] && fail "a stopped read left its output"
[ "$(ls -A "$W" | grep -vc '\.pos$')" = 0 ] || fail "a stopped read left files beside its output: $(ls -A "$W")"
grep -qF -- "--resume" "$E2E_DIR/err" || fail "the stopped read does not name --resume: $(cat "$E2E_DIR/err")"
"$ZARNXU" read --out "$W/joined.pos" --size 32 --resume --port "$R" </dev/null >/dev/null \
  2>"$E2E_DIR/err" || fail "the resumed read ended with $?: $(cat "$E2E_DIR/err")"
grep -qF "joined from a stopped read and its resume" "$E2E_DIR/err" || fail "the joined read is not marked: $(tail -1 "$E2E_DIR/err")"
cmp -s <(data_of "$W/joined.pos") <(memory_at "$E2E_DIR/ram.bin" $DB 32768) ||
  fail "the joined image is not the terminal's memory"
ls "$STATE"/read-*.journal >/dev/null 2>&1 && fail "the completed read left its journal"

schema_valid "$STATE/jobs.jsonl" || fail "the job log does not follow the schema"
python3 - "$STATE/jobs.jsonl" <<'PY' || fail "the job log: $(tail -3 "$STATE/jobs.jsonl")"
import json, sys
jobs = [json.loads(line) for line in open(sys.argv[1])]
changed = [j for j in jobs if j["proof"] == "changed-only"]
assert len(changed) == 2 and all(j["operation"] == "write" for j in changed), changed
assert jobs[-1]["operation"] == "read" and jobs[-1]["outcome"] == "complete", jobs[-1]
assert jobs[-1].get("joined") is True, jobs[-1]
assert all(not j.get("joined") for j in jobs[:-1]), jobs
PY
exit 0
