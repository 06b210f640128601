#!/usr/bin/env bash
# Builds the program and the simulated terminal, starts zarnsim with sample memory on a
# pseudo-terminal, and runs "zarnxu COM1" against it in a scratch directory that already holds
# a few sample image files. zarnsim stops when zarnxu ends, and the scratch directory is
# removed then unless it is to be kept.
#
# Usage: scripts/run.sh [--keep]
#   --keep   keep the scratch directory (the images saved, the terminal's memory); so does
#            ZARNXU_KEEP=1 in the environment
set -euo pipefail
usage() { sed -n '7,9s/^# \{0,1\}//p' "$0"; }
keep="${ZARNXU_KEEP:-0}"
case "${1:-}" in
  "") ;;
  --keep) keep=1 ;;
  -h | --help)
    usage
    exit 0
    ;;
  *)
    usage >&2
    exit 2
    ;;
esac
[ $# -le 1 ] || { usage >&2; exit 2; }

here="$(cd "$(dirname "$0")/.." && pwd)"
build="$here/build"
"$here/scripts/setup.sh"
echo "Building zarnxu and zarnsim in $build ..."
cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j"$(nproc 2>/dev/null || echo 2)" --target zarnxu zarnsim >/dev/null

scratch="$(mktemp -d "${TMPDIR:-/tmp}/zarnxu-run.XXXXXX")"
sim_pid=""
finish() {
  if [ -n "$sim_pid" ]; then
    kill "$sim_pid" 2>/dev/null || true
    wait "$sim_pid" 2>/dev/null || true
    sim_pid=""
  fi
  if [ "$keep" = 1 ]; then
    echo "Scratch directory kept, with the image files and the terminal's memory: $scratch"
  else
    rm -rf "$scratch"
  fi
}
trap finish EXIT
"$here/scripts/make-samples.sh" "$scratch"

# The terminal: its memory comes from the sample and is saved back when it stops, so what a
# write put into it can be looked at afterwards (with --keep).
"$build/zarnsim" --load-ram "$scratch/terminal-ram.bin" --save-ram "$scratch/terminal-ram.bin" \
  --link "$scratch/com1" >"$scratch/zarnsim.out" 2>"$scratch/zarnsim.log" &
sim_pid=$!

for ((i = 0; i < 100; i++)); do
  [ -e "$scratch/com1" ] && break
  kill -0 "$sim_pid" 2>/dev/null || { cat "$scratch/zarnsim.log" >&2; exit 1; }
  sleep 0.05
done
[ -e "$scratch/com1" ] || { echo "zarnsim did not start" >&2; exit 1; }

echo "Simulated terminal zarnsim is on $scratch/com1 (COM1)."
echo "Sample images (SHOP1.pos, SHOP2.pos, OLDSHOP.pos) are in $scratch, the start directory."
if [ "$keep" = 1 ]; then
  echo "That directory is kept afterwards."
else
  echo "That directory is removed when zarnxu ends (scripts/run.sh --keep keeps it)."
fi
echo "Starting zarnxu COM1 ..."
sleep 1

cd "$scratch"
status=0
ZARNXU_COM1="$scratch/com1" "$build/zarnxu" COM1 || status=$?
exit "$status"
