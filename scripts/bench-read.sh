#!/usr/bin/env bash
# Benchmark, not a test: times one read of the terminal's database (128 K, 256 blocks) from
# zarnsim, once with the line paced at the real 19200 baud 8N2 and once unpaced, and prints
# each against the time the bytes alone need on the line.
# Usage: scripts/bench-read.sh [build dir]
set -uo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
BUILD_DIR="${1:-$here/build}"
source "$here/tests/e2e/lib.sh"

# 256 requests of 11 bytes and 256 replies of 523 bytes, 11 bits a byte.
line_ms=$(( (256 * (11 + 523) * 11 * 1000) / 19200 ))

run_once() {  # $1 = extra zarnsim options
  local link="$E2E_DIR/com1"
  rm -f "$link" "$E2E_DIR"/temppos.xxx
  # shellcheck disable=SC2086
  "$BUILD_DIR/zarnsim" --link "$link" $1 >/dev/null 2>&1 &
  local sim=$!
  E2E_PIDS+=("$sim")
  for ((i = 0; i < 100; i++)); do
    [ -e "$link" ] && break
    sleep 0.05
  done
  tmux -L "$E2E_SOCKET" kill-server >/dev/null 2>&1 || true
  e2e_start_shell
  send "cd '$E2E_DIR' && ZARNXU_COM1='$link' '$BUILD_DIR/zarnxu' COM1" Enter
  wait_for 'MTU1|Enter' 10 || fail "zarnxu did not start"
  send Enter
  wait_for MTU1 || fail "no main menu"
  send s
  wait_for RPM1 || fail "no sub-menu"
  send s
  wait_for 'RPM2' 10 || fail "no read screen"
  wait_for '128K' 10 || fail "the query did not answer"
  local t0 t1
  t0=$(date +%s%N)
  send F7
  wait_for 'Complete' 600 || fail "the read did not complete"
  t1=$(date +%s%N)
  kill "$sim" 2>/dev/null; wait "$sim" 2>/dev/null
  result_ms=$(( (t1 - t0) / 1000000 ))
}

run_once --pace
paced=$result_ms
run_once ""
unpaced=$result_ms
echo "line time of the bytes alone: ${line_ms} ms"
echo "paced read:   ${paced} ms  (ratio to line time $(awk "BEGIN{printf \"%.3f\", $paced/$line_ms}"))"
echo "unpaced read: ${unpaced} ms  (ratio to line time $(awk "BEGIN{printf \"%.3f\", $unpaced/$line_ms}"))"
