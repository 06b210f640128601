#!/usr/bin/env bash
# Benchmark, not a test: what a changed-only write and the resumes cost on the line, each the
# line time the terminal saw (zarnsim --stats: from the first memory request to the end of the
# last reply) against the least that must cross the line for it at 19200 baud, 11 bits a byte.
# Paced, paged command set, a 128 K database (256 blocks of 512 bytes), one command per row:
#
#   changed, held        write --changed of the image the terminal holds: every block read
#   changed, 1 %         ... of one that differs in 3 blocks: those written and read back too
#   changed, all         ... of one that differs in every block
#   write + verify       a plain write and its verify, for the ratio of "changed, held" to it
#   resume write 50/90 % a write stopped by SIGINT at that share, then write --resume: the
#                        blocks not proven written, and the verify of the whole range
#   resume read 50/90 %  a read stopped so, then read --resume: the blocks it lacked
#
# The least, in bytes a block: a paged read 14 + 526 = 540, a paged write 526 + the ACK = 527.
# `ratio` is the line time over the least (1.000: not a moment lost); the goal is 1.02 at most,
# and "changed, held" at most 0.51 of "write + verify". About 17 minutes.
#
# Usage: scripts/bench-resume.sh [build dir]   (built here first; default: build)
set -uo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build_arg="${1:-$here/build}"
mkdir -p "$build_arg"
BUILD_DIR="$(cd "$build_arg" && pwd)"
cmake -S "$here" -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null || exit 1
cmake --build "$BUILD_DIR" -j8 --target zarnxu zarnsim >/dev/null || exit 1
source "$here/tests/e2e/lib.sh"
unset ZARNXU_PORT
export ZARNXU_JOBLOG=off

ZARNXU="$BUILD_DIR/zarnxu"
BLOCKS=256
LINE="$E2E_DIR/line"
STATE="$XDG_STATE_HOME/zarnxu"
READ_BYTES=540
WRITE_BYTES=527

# A paced terminal whose 128 K database holds $1 (a memory file of 512 K).
sim_start() {
  rm -f "$LINE" "$E2E_DIR/stats"
  start_sim_on "$LINE" --pace --stats "$E2E_DIR/stats" --load-ram "$1" --save-ram "$E2E_DIR/ram.out"
}
sim_stop() {
  kill -TERM "$SIM_PID" 2>/dev/null
  wait "$SIM_PID" 2>/dev/null
}
stat_of() { awk -v k="$1" '$1 == k { print $2 }' "$E2E_DIR/stats"; }
# name, least in bytes: prints the row; the line time in LAST_S.
row() {
  local span least_s
  span=$(stat_of memory_span_us)
  least_s=$(awk -v b="$2" 'BEGIN { printf "%.3f", b * 11 / 19200 }')
  LAST_S=$(awk -v s="$span" 'BEGIN { printf "%.3f", s / 1e6 }')
  awk -v n="$1" -v s="$LAST_S" -v l="$least_s" -v x="$(stat_of memory_exchanges)" \
    'BEGIN { printf "%-20s %9.3f %9.3f %7.4f %10d\n", n, s, l, s / l, x }'
}
# The command runs in the background until its progress passes $1 percent, then SIGINT.
stop_at() {
  local percent="$1" pid i
  shift
  "$@" </dev/null >/dev/null 2>"$E2E_DIR/err" &
  pid=$!
  for ((i = 0; i < 2000; i++)); do
    awk -v p="$percent" '{ for (i = 1; i <= NF; i++) if ($i ~ /%$/ && $i + 0 >= p) f = 1 }
                         END { exit !f }' "$E2E_DIR/err" 2>/dev/null && break
    sleep 0.05
  done
  kill -INT "$pid"
  wait "$pid"
}
journal_done() { awk '$1 == "done" { print $2 }' "$STATE"/"$1"-*.journal; }

head -c $((512 * 1024)) /dev/urandom >"$E2E_DIR/ram.bin"
# The terminal's database as an image (read from it, so its header's record of its data
# holds), and terminals that hold it but for 3 blocks, or not at all.
sim_start "$E2E_DIR/ram.bin"
"$ZARNXU" read --out "$W/held.pos" --port "$LINE" -q </dev/null || fail "the first read failed"
sim_stop
python3 - "$E2E_DIR" <<'PY'
import os, sys
d = sys.argv[1]
b = bytearray(open(d + "/ram.bin", "rb").read())
some = bytearray(b)
for k in (17, 130, 240):
    some[0x60000 + k * 512 + 5] ^= 0x21
open(d + "/some.bin", "wb").write(some)
b[0x60000:0x80000] = os.urandom(0x20000)
open(d + "/other.bin", "wb").write(b)
PY

printf '%-20s %9s %9s %7s %10s\n' row line_s least_s ratio exchanges
write_cmd() { "$ZARNXU" write --in "$1" --yes --port "$LINE" -q "${@:2}" </dev/null; }

sim_start "$E2E_DIR/ram.bin"
write_cmd "$W/held.pos" --changed || fail "changed, held"
sim_stop
row "changed, held" $((BLOCKS * READ_BYTES))
held_s=$LAST_S
sim_start "$E2E_DIR/some.bin"
write_cmd "$W/held.pos" --changed || fail "changed, 1 %"
sim_stop
row "changed, 1 %" $((BLOCKS * READ_BYTES + 3 * (WRITE_BYTES + READ_BYTES)))
sim_start "$E2E_DIR/other.bin"
write_cmd "$W/held.pos" --changed || fail "changed, all"
sim_stop
row "changed, all" $((BLOCKS * (2 * READ_BYTES + WRITE_BYTES)))
sim_start "$E2E_DIR/other.bin"
write_cmd "$W/held.pos" || fail "write + verify"
sim_stop
row "write + verify" $((BLOCKS * (READ_BYTES + WRITE_BYTES)))
awk -v a="$held_s" -v b="$LAST_S" 'BEGIN { printf "%-20s %9.4f (goal: 0.51 at most)\n", "changed held / w+v", a / b }'

for percent in 50 90; do
  sim_start "$E2E_DIR/other.bin"
  stop_at "$percent" "$ZARNXU" write --in "$W/held.pos" --yes --port "$LINE"
  sim_stop
  rest=$((BLOCKS - $(journal_done write) / 512))
  # The terminal as the stopped write left it.
  cp "$E2E_DIR/ram.out" "$E2E_DIR/ram.mid"
  sim_start "$E2E_DIR/ram.mid"
  write_cmd "$W/held.pos" --resume || fail "resume write $percent %: $(cat "$E2E_DIR/err")"
  sim_stop
  row "resume write $percent %" $((rest * WRITE_BYTES + BLOCKS * READ_BYTES))
done

for percent in 50 90; do
  sim_start "$E2E_DIR/ram.bin"
  stop_at "$percent" "$ZARNXU" read --out "$W/joined$percent.pos" --port "$LINE"
  rest=$((BLOCKS - $(journal_done read) / 512))
  sim_stop
  sim_start "$E2E_DIR/ram.bin"
  "$ZARNXU" read --out "$W/joined$percent.pos" --resume --port "$LINE" -q </dev/null ||
    fail "resume read $percent %"
  sim_stop
  cmp -s "$W/joined$percent.pos" "$W/held.pos" ||
    cmp -s <(tail -c +257 "$W/joined$percent.pos") <(tail -c +257 "$W/held.pos") ||
    fail "the joined image is not the terminal's memory"
  row "resume read $percent %" $((rest * READ_BYTES))
done
