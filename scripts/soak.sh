#!/usr/bin/env bash
# The soak benchmark: seeded random fault schedules (every fault kind, rates up to 20 %, paced
# and unpaced lines, on the virtual clock) through whole reads and writes against the
# simulated terminal. Not part of ctest: it takes minutes.
#
#   scripts/soak.sh [TRANSFERS [FIRST_SEED [JOBS]]]     defaults: 100000 1 4
#
# Prints transfers, completed, failed with a message, completed with wrong data (must be 0),
# and the seed of every failure; exit status 1 when any transfer went wrong.
set -euo pipefail
cd "$(dirname "$0")/.."
total=${1:-100000}
first=${2:-1}
jobs=${3:-4}

cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$jobs" --target zarnsoak >/dev/null
soak=build/tests/zarnsoak

out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
per=$(((total + jobs - 1) / jobs))
start=$(date +%s)
pids=()
for ((j = 0; j < jobs; j++)); do
  from=$((first + j * per))
  count=$((total - j * per))
  ((count > per)) && count=$per
  ((count <= 0)) && break
  "$soak" --from "$from" --count "$count" >"$out/$j" &
  pids+=($!)
done
status=0
for pid in "${pids[@]}"; do wait "$pid" || status=1; done
elapsed=$(($(date +%s) - start))

grep -h '^seed ' "$out"/* | grep -v '^seeds' || true
cat "$out"/* | grep '^seeds' | sed -E 's/[^0-9]+/ /g' | awk -v secs="$elapsed" '
  { t += $3; r += $4; w += $5; p += $6; c += $7; m += $8; bad += $9; silent += $10 }
  END {
    printf "transfers %d (reads %d, writes %d, paced %d)\n", t, r, w, p
    printf "completed %d\nfailed with a message %d\ncompleted with wrong data %d\n", c, m, bad
    printf "failed without a message %d\nelapsed %d s\n", silent, secs
  }'
exit "$status"
