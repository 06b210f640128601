#!/usr/bin/env bash
# Builds the program and the simulated terminal, starts zarnsim with sample memory on a
# pseudo-terminal, and runs "zarnxu COM1" against it in a scratch directory that already holds
# a few sample image files. zarnsim stops when zarnxu ends, and the scratch directory is
# removed then unless it is to be kept.
#
# Usage: scripts/run.sh [--keep] [--fast]
#   --keep   keep the scratch directory (the images saved, the terminal's memory); so does
#            ZARNXU_KEEP=1 in the environment
#   --fast   a line without the serial line's pace: transfers end at once (by default the
#            terminal answers at 19200 baud, so a read of its 32 K database takes twenty
#            seconds and F5 and F6 can be tried)
set -euo pipefail
usage() { sed -n '7,12s/^# \{0,1\}//p' "$0"; }
keep="${ZARNXU_KEEP:-0}"
pace=--pace
for arg in "$@"; do
  case "$arg" in
    --keep) keep=1 ;;
    --fast) pace="" ;;
    -h | --help)
      usage
      exit 0
      ;;
    *)
      usage >&2
      exit 2
      ;;
  esac
done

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
# A closed window or a kill still cleans up.
trap 'exit 129' HUP
trap 'exit 143' TERM
"$here/scripts/make-samples.sh" "$scratch"

# The terminal: its memory comes from the sample and is saved back when it stops, so what a
# write put into it can be looked at afterwards (with --keep). Its RAM ends 32 K above the
# database start (60000H), so a paced read lasts about twenty seconds.
"$build/zarnsim" --ram-kb 416 ${pace:+"$pace"} --load-ram "$scratch/terminal-ram.bin" \
  --save-ram "$scratch/terminal-ram.bin" --link "$scratch/com1" >"$scratch/zarnsim.out" \
  2>"$scratch/zarnsim.log" &
sim_pid=$!

for ((i = 0; i < 100; i++)); do
  [ -e "$scratch/com1" ] && break
  kill -0 "$sim_pid" 2>/dev/null || { cat "$scratch/zarnsim.log" >&2; exit 1; }
  sleep 0.05
done
[ -e "$scratch/com1" ] || { echo "zarnsim did not start" >&2; exit 1; }

echo "The simulated terminal zarnsim is on COM1: $scratch/com1"
if [ -n "$pace" ]; then
  echo "It answers at the line's pace: a read takes about 20 seconds, F5 pauses it and"
  echo "F6 stops it (scripts/run.sh --fast answers at once)."
else
  echo "It answers without the line's pace: transfers end at once."
fi
echo "Sample images SHOP1.pos, SHOP2.pos and OLDSHOP.pos are in the start directory:"
echo "  $scratch"
if [ "$keep" = 1 ]; then
  echo "That directory is kept afterwards."
else
  echo "That directory is removed when zarnxu ends (scripts/run.sh --keep keeps it)."
fi
# The lines above stay readable until the screen is wanted.
if [ -t 0 ]; then
  echo "Press Enter to start zarnxu COM1 (Ctrl-C or E on its main menu leaves it) ..."
  read -r _ || true
else
  echo "Starting zarnxu COM1 ..."
fi

cd "$scratch"
status=0
ZARNXU_COM1="$scratch/com1" "$build/zarnxu" COM1 || status=$?
exit "$status"
