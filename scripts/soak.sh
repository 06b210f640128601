#!/usr/bin/env bash
# The soak benchmark: seeded random fault schedules (every fault kind, rates up to 20 %, paced
# and unpaced lines, junk bytes now and then, on the virtual clock) through whole reads and
# writes against the simulated terminal. Not part of ctest: it takes minutes.
#
#   scripts/soak.sh [SCHEDULES [FIRST_SEED [JOBS]]]     defaults: 100000 1 4
#
# Half the schedules hold only faults the protocol can see; the other half add faults that
# keep the checksum and run twice, without and with the proofs (the verified read, the verify
# after a write). A schedule of visible faults in which a junk byte came in the middle of a
# reply that lost a byte counts as keeping the checksum: that reply arrives at its own length
# and its checksum holds once in 256. Prints transfers, completed, failed with a message, and completed with wrong
# data: among the schedules of visible faults (must be 0), and among those that keep the
# checksum without the proofs and with them (must be 0); then the seed of every failure. Exit
# status 1 when any transfer went wrong where it must not.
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
cat "$out"/* | grep '^seeds' | sed -E 's/[^0-9]+/ /g' | awk -v secs="$elapsed" -v n="$total" '
  { t += $3; r += $4; w += $5; p += $6; j += $7; c += $8; m += $9; bad += $10; silent += $11
    vt += $12; vw += $13; kt += $14; kw += $15; pt += $16; pw += $17 }
  END {
    printf "schedules %d, transfers %d (reads %d, writes %d, paced %d, with junk %d)\n", n, t, r, w, p, j
    printf "completed %d\nfailed with a message %d\nfailed without a message %d\n", c, m, silent
    printf "completed with wrong data, faults the protocol can see: %d of %d\n", vw, vt
    printf "completed with wrong data, checksum kept, without the proofs: %d of %d\n", kw, kt
    printf "completed with wrong data, checksum kept, with the proofs: %d of %d\n", pw, pt
    printf "elapsed %d s\n", secs
  }'
# The program images written up to flash page 3 (one schedule in 32), the test of page 3 damaged
# with its checksum kept in half its replies where the schedule keeps the checksum.
cat "$out"/* | grep '^flash writes to page three' | sed -E 's/[^0-9]+/ /g' | awk '
  { for (i = 1; i <= 10; ++i) f[i] += $i }
  END {
    printf "flash writes to page 3, faults the protocol can see: wrong %d of %d\n", f[2], f[1]
    printf "flash writes to page 3, checksum kept, without the proofs: wrong %d of %d (of those whose test of page 3 was damaged: %d of %d)\n", f[4], f[3], f[6], f[5]
    printf "flash writes to page 3, checksum kept, with the proofs: wrong %d of %d (of those whose test of page 3 was damaged: %d of %d)\n", f[8], f[7], f[10], f[9]
  }'
exit "$status"
