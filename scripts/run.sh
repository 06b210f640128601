#!/usr/bin/env bash
# Builds the program and the simulated terminal, starts zarnsim with sample memory on a
# pseudo-terminal, and runs "zarnxu COM1" against it in a scratch directory that already holds
# a few sample image files. zarnsim stops when zarnxu ends; the scratch directory is kept.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build="$here/build"
"$here/scripts/setup.sh"
cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j"$(nproc 2>/dev/null || echo 2)" --target zarnxu zarnsim >/dev/null

scratch="$(mktemp -d "${TMPDIR:-/tmp}/zarnxu-run.XXXXXX")"
"$here/scripts/make-samples.sh" "$scratch"

# The terminal: its memory comes from the sample and is saved back when it stops, so what a
# write put into it can be looked at afterwards.
"$build/zarnsim" --load-ram "$scratch/terminal-ram.bin" --save-ram "$scratch/terminal-ram.bin" \
  --link "$scratch/com1" >"$scratch/zarnsim.out" 2>"$scratch/zarnsim.log" &
sim_pid=$!
stop_sim() {
  kill "$sim_pid" 2>/dev/null || true
  wait "$sim_pid" 2>/dev/null || true
}
trap stop_sim EXIT

for ((i = 0; i < 100; i++)); do
  [ -e "$scratch/com1" ] && break
  kill -0 "$sim_pid" 2>/dev/null || { cat "$scratch/zarnsim.log" >&2; exit 1; }
  sleep 0.05
done
[ -e "$scratch/com1" ] || { echo "zarnsim did not start" >&2; exit 1; }

cd "$scratch"
status=0
ZARNXU_COM1="$scratch/com1" "$build/zarnxu" COM1 || status=$?
stop_sim
trap - EXIT
echo "Scratch directory with the image files and the terminal's memory: $scratch"
exit "$status"
