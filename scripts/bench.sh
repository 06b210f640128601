#!/usr/bin/env bash
# Benchmark, not a test (ctest does not run it): the program against the simulated terminal
# in one run, in a tmux window as an operator would use it.
#
#   Paced rows (zarnsim --pace: 19200 baud, 11 bits a byte, in both directions): a read
#   with the basic and with the paged command set, a write into the RAM and a write into
#   the flash, 64 K each so the whole run takes a few minutes. For each row:
#     line     the protocol's limit for those blocks divided by the line time the terminal
#              saw, from the first request to the end of the last reply (1.000 = not a
#              moment lost between the frames). The limit: blocks x (request + reply bytes)
#              x 11 bits / 19200 baud, where a 512-byte block is
#                basic read:  request 3+7+1 = 11,  reply 3+7+512+1 = 523   -> 534 bytes
#                paged read:  request 3+10+1 = 14, reply 3+10+512+1 = 526  -> 540 bytes
#                paged write: request 3+10+512+1 = 526, ACK 1              -> 527 bytes
#              (64 K = 128 blocks: 534 bytes a block is 305.9 ms, 39.16 s in all;
#              limit_s is that time).
#     react    how soon the next frame followed the end of a reply, median and 90th
#              percentile, as the terminal saw it.
#     cpu      the program's CPU time (user + system) over the transfer's wall time.
#     wakeups  voluntary context switches of the program per block.
#     term     bytes the program wrote to its window during the transfer. The progress
#              scale is drawn the same for every size, so this is given per 512 K from
#              one full 512 K paced read (basic set, 5 minutes), not scaled up from 64 K;
#              BENCH_QUICK=1 leaves that row out.
#   Command-line rows: the same paced 64 K paged read by `zarnxu read` with no screen, and
#   four of them at once on four lines; line and react as above, cpu over the command's run.
#   Unpaced: a 2048 K paged read by the program and by a minimal client (bench/
#   minimal_client.cpp: only the requests and the replies), each against a fresh zarnsim,
#   nine times in turn (BENCH_ROUNDS); the ratio of the program's line time to the
#   client's: the median of the rounds' ratios, the ratio of the medians and of the best.
#   The screen is looked at only twice a second meanwhile (see measure). Then the whole
#   command against the whole client: `zarnxu read --out F --force -q` of 64 K and of 2048 K
#   (start, the asking, the read, the image put in place with its fsyncs, the job log) and
#   `zarnbench` of the same range, each timed from its start to its end, alternating, each
#   against a fresh zarnsim; the median of the rounds' ratios. BENCH_UNPACED_ONLY=1
#   runs only this part (a minute instead of about nine). The program, the client and
#   every zarnsim run in a session of their own, so none shares another's scheduling group;
#   the rounds alternate which of the two goes first.
#   Fault rows (paced 64 K, after the clean rows; BENCH_FAULTS=0 leaves them out,
#   BENCH_FAULTS_ONLY=1 runs only them): each fault against a clean run of the same transfer
#   in the same run, the time it adds (line time at the terminal) next to the least it can
#   add: for every fault that struck, its lateness or the 4 s time-out (a NAK or a wrong
#   checksum: nothing), a reply cut short 0.1 s, plus one block's line time for the frame sent
#   again; an ACK sent twice or a junk byte adds nothing. A terminal without a version is
#   timed from the read screen's start to the end of the asking. A row whose zarnsim option
#   this zarnsim does not take says so and is skipped.
#
# Usage: scripts/bench.sh [build dir]   (built here first; default: build)
set -uo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build_arg="${1:-$here/build}"
mkdir -p "$build_arg"
BUILD_DIR="$(cd "$build_arg" && pwd)"
cmake -S "$here" -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null || exit 1
cmake --build "$BUILD_DIR" -j8 --target zarnxu zarnsim zarnbench >/dev/null || exit 1
source "$here/tests/e2e/lib.sh"

KB=64
BLOCKS=$((KB * 1024 / 512))
PANE_OUT="$E2E_DIR/pane.out"

# The 256-byte image header: description, date, size text, start address.
ff() { local i; for ((i = 0; i < $1; i++)); do printf '\377'; done; }
image() {  # file, address text, KB
  { printf '%-32s%-10s%-5s' "bench" "03/07/1996" "$(printf '%4dK' "$3")"; ff 1
    printf '%-6s%-64s' "$2" ""; ff 137; printf ' '
    head -c $(($3 * 1024)) /dev/urandom; } >"$1"
}

# zarnsim in a session of its own (a background job of this script leads no process group,
# so setsid execs it in place and SIM_PID stays zarnsim's).
printf '#!/bin/sh\nexec setsid "%s" "$@"\n' "$BUILD_DIR/zarnsim" >"$E2E_DIR/zarnsim"
chmod +x "$E2E_DIR/zarnsim"
SIM="$E2E_DIR/zarnsim"
sim_start() {  # zarnsim options...
  rm -f "$E2E_DIR/com1" "$E2E_DIR/stats"
  start_sim --stats "$E2E_DIR/stats" "$@"
}
sim_stop() {  # leaves its figures in $E2E_DIR/stats
  kill -TERM "$SIM_PID" 2>/dev/null
  wait "$SIM_PID" 2>/dev/null
}
stat_of() { awk -v k="$1" '$1 == k { print $2 }' "$E2E_DIR/stats"; }

program_start() {  # in the one shell of the run, its screen cleared
  rm -f "$E2E_DIR/pid"
  send "clear" Enter
  wait_gone "$(t 7)" 10 || fail "the screen was not cleared"
  send "cd '$W' && ZARNXU_COM1='$E2E_DIR/com1' sh -c 'echo \$\$ >\"$E2E_DIR/pid\"; exec \"$BUILD_DIR/zarnxu\" COM1'" Enter
  wait_for "$(t 7)" 10 || fail "zarnxu did not start"
  PID="$(cat "$E2E_DIR/pid")"
  send Enter
  wait_for 'MTU1' || fail "no main menu"
}
program_stop() {  # the figures are taken: end it as a signal does
  kill -TERM "$PID" 2>/dev/null
  local i
  for ((i = 0; i < 100; i++)); do
    kill -0 "$PID" 2>/dev/null && { sleep 0.05; continue; }
    wait_for 'e2e\$' 10 || fail "no prompt after zarnxu ended"
    return 0
  done
  fail "zarnxu did not end"
}

cpu_ns() { awk '{ print $1 }' "/proc/$PID/schedstat"; }
switches() { awk '/^voluntary_ctxt_switches/ { print $2 }' "/proc/$PID/status"; }

# From the screen that waits for the key that starts the transfer, to "Complete". Quiet:
# the screen is looked at only twice a second and its output is not copied, so that the
# benchmark's own processes (a tmux client and a grep for every look) do not take the CPU
# the program or the terminal is woken on; the line time is the terminal's, not the look's.
measure() {  # the key that starts it, [quiet]
  local c0 s0 quiet="${2:-}" i
  if [ -z "$quiet" ]; then
    : >"$PANE_OUT"
    tmux -L "$E2E_SOCKET" pipe-pane -t main -o "cat >>'$PANE_OUT'"
  fi
  c0=$(cpu_ns)
  s0=$(switches)
  T0=$(date +%s%N)
  send "$1"
  if [ -n "$quiet" ]; then
    for ((i = 0; i < 1800; i++)); do
      sleep 0.5
      screen_text | grep -Eq -- "$(t 73)" && break
    done
    ((i < 1800)) || fail "the transfer did not complete"
  else
    wait_for "$(t 73)" 900 || fail "the transfer did not complete"
  fi
  T1=$(date +%s%N)
  CPU_NS=$(($(cpu_ns) - c0))
  SWITCHES=$(($(switches) - s0))
  if [ -z "$quiet" ]; then
    tmux -L "$E2E_SOCKET" pipe-pane -t main
    PANE_BYTES=$(stat -c %s "$PANE_OUT")
  fi
}

read_row() {  # expected size text, [quiet]
  send s
  wait_for 'RPM1' || fail "no read menu"
  ASK_T0=$(date +%s%N)
  send s
  wait_for 'RPM2' || fail "no read screen"
  wait_for "^.{57}$(t 68) 1" 30 || fail "the read screen did not finish asking the terminal"
  ASK_NS=$(($(date +%s%N) - ASK_T0))
  wait_for "^.{24}$1" || fail "the terminal's size is not $1"
  measure F7 "${2:-}"
}

write_row() {  # image name (in $W), question text number
  send r
  wait_for 'WPM1' || fail "no write screen"
  wait_for "^.{57}$(t 68) 1" 10 || fail "the write screen did not finish asking the terminal"
  send Enter Enter
  wait_for 'WPM2' || fail "no file list"
  local line i
  line="$(screen_text | sed -n '15,22p' | grep -n "^ $1 " | cut -d: -f1)"
  [ -n "$line" ] || fail "$1 is not in the list"
  for ((i = 1; i < line; i++)); do send Down; done
  send Enter
  wait_for "$(t "$2")" || fail "no question before writing"
  measure y
}

e2e_start_shell
row() {  # name, bytes per block
  local limit_us span_us med p90 wall_ns
  limit_us=$((BLOCKS * $2 * 11 * 1000000 / 19200))
  span_us=$(stat_of memory_span_us)
  med=$(stat_of reaction_median_us)
  p90=$(stat_of reaction_p90_us)
  wall_ns=$((T1 - T0))
  [ "$(stat_of memory_exchanges)" = "$BLOCKS" ] ||
    echo "  ($1: $(stat_of memory_exchanges) memory exchanges, not $BLOCKS: a retry?)"
  awk -v n="$1" -v l="$limit_us" -v s="$span_us" -v m="$med" -v p="$p90" -v c="$CPU_NS" \
    -v w="$wall_ns" -v sw="$SWITCHES" -v b="$BLOCKS" -v pb="$PANE_BYTES" \
    'BEGIN { printf "%-18s %7.4f %8.2f %7.3fms %7.3fms %6.3f%% %8.1f %7.1fK\n", n, l / s, l / 1e6,
             m / 1000, p / 1000, 100 * c / w, sw / b, pb / 1024 }'
}

if [ "${BENCH_UNPACED_ONLY:-0}" != 1 ] && [ "${BENCH_FAULTS_ONLY:-0}" != 1 ]; then
  printf '%-18s %7s %8s %9s %9s %7s %8s %8s\n' row "line" "limit_s" "react_med" "react_p90" \
    "cpu" "wakeups" "term"
  # Paced reads: the basic set (a version before 200) and the paged set; 448 K of RAM above
  # the database start 60000H leave a 64 K database.
  sim_start --pace --ram-kb 448 --version 0100
  program_start
  read_row '  64K'
  program_stop
  sim_stop
  row "read, basic" 534

  sim_start --pace --ram-kb 448
  program_start
  read_row '  64K'
  program_stop
  sim_stop
  row "read, paged" 540

  image "$W/RAMIMG.pos" 60000H "$KB"
  sim_start --pace --ram-kb 448
  program_start
  write_row RAMIMG 103
  program_stop
  sim_stop
  row "write RAM, paged" 527

  image "$W/FLASHIMG.pos" 80000H "$KB"
  sim_start --pace
  program_start
  write_row FLASHIMG 104
  program_stop
  sim_stop
  row "write flash, paged" 527

  # The command line: a paced 64 K paged read with no screen at all, then four at once on
  # four lines (one zarnsim each). The CPU is the command's own over its whole run
  # (asking the terminal and saving included), from the shell's `time`.
  cli_read() {  # line, output file, time file
    (
      TIMEFORMAT='%3R %3U %3S'
      time "$BUILD_DIR/zarnxu" read --port "$1" --out "$2" --force -q </dev/null
    ) 2>"$3" || fail "the command's read failed: $(cat "$3")"
  }
  cli_row() {  # name, stats file, time file
    awk -v n="$1" -v l="$((BLOCKS * 540 * 11 * 1000000 / 19200))" \
      -v s="$(awk '$1 == "memory_span_us" { print $2 }' "$2")" \
      -v m="$(awk '$1 == "reaction_median_us" { print $2 }' "$2")" \
      -v p="$(awk '$1 == "reaction_p90_us" { print $2 }' "$2")" \
      -v t="$(tail -1 "$3")" \
      'BEGIN { split(t, f, " "); printf "%-18s %7.4f %8.2f %7.3fms %7.3fms %6.3f%% %8s %8s\n",
               n, l / s, l / 1e6, m / 1000, p / 1000, 100 * (f[2] + f[3]) / f[1], "-", "-" }'
  }
  sim_start --pace --ram-kb 448
  cli_read "$E2E_DIR/com1" "$W/CLI.pos" "$E2E_DIR/time"
  sim_stop
  cli_row "read, command" "$E2E_DIR/stats" "$E2E_DIR/time"
  pids=()
  for n in 1 2 3 4; do
    rm -f "$E2E_DIR/line$n" "$E2E_DIR/stats$n"
    "$SIM" --link "$E2E_DIR/line$n" --stats "$E2E_DIR/stats$n" --pace --ram-kb 448 \
      >/dev/null 2>&1 &
    pids+=($!)
  done
  for n in 1 2 3 4; do
    for ((i = 0; i < 100; i++)); do [ -e "$E2E_DIR/line$n" ] && break; sleep 0.05; done
  done
  readers=()
  for n in 1 2 3 4; do
    cli_read "$E2E_DIR/line$n" "$W/CLI$n.pos" "$E2E_DIR/time$n" &
    readers+=($!)
  done
  for r in "${readers[@]}"; do wait "$r"; done
  for p in "${pids[@]}"; do kill -TERM "$p" 2>/dev/null; wait "$p" 2>/dev/null; done
  for n in 1 2 3 4; do cli_row "read, four: $n" "$E2E_DIR/stats$n" "$E2E_DIR/time$n"; done

  # The whole 512 K the basic set reaches, from address 0: the terminal output per 512 K.
  if [ "${BENCH_QUICK:-0}" != 1 ]; then
    KB=512
    BLOCKS=1024
    sim_start --pace --ram-kb 512 --db-start 0 --version 0100
    program_start
    read_row ' 512K'
    program_stop
    sim_stop
    row "read 512K, basic" 534
  fi
fi

# Fault rows: 64 K paced, one transfer each, against the clean run of the same transfer
# just before. The frame numbers count from the parameter and version queries (frames 1, 2).
BLOCK_READ_S=$(awk 'BEGIN { print 540 * 11 / 19200 }')
BLOCK_WRITE_S=$(awk 'BEGIN { print 527 * 11 / 19200 }')
sim_takes() { "$BUILD_DIR/zarnsim" "$@" --help >/dev/null 2>&1; }
fault_run() {  # read|write, zarnsim options...: SPAN_S, ASK_S and the faults that struck
  local what="$1"
  shift
  rm -f "$E2E_DIR/log"
  sim_start --pace --ram-kb 448 --log "$E2E_DIR/log" "$@"
  program_start
  if [ "$what" = read ]; then read_row '  64K'; else write_row RAMIMG 103; fi
  program_stop
  sim_stop
  SPAN_S=$(awk '{ print $1 / 1e6 }' <<<"$(stat_of memory_span_us)")
  ASK_S=$(awk -v n="$ASK_NS" 'BEGIN { print n / 1e9 }')
}
struck() { grep -Ec "\[fault: $1\]" "$E2E_DIR/log"; }
fault_row() {  # name, read|write, late ms (for late faults), zarnsim fault options...
  local name="$1" what="$2" late_ms="$3" clean block least
  shift 3
  if ! sim_takes "$@"; then
    printf '%-26s skipped (zarnsim lacks %s)\n' "$name" "$*"
    return 0
  fi
  if [ "$what" = read ]; then clean=$CLEAN_READ_S block=$BLOCK_READ_S
  else clean=$CLEAN_WRITE_S block=$BLOCK_WRITE_S; fi
  fault_run "$what" "$@"
  least=$(awk -v b="$block" -v l="$late_ms" -v late="$(struck late)" \
    -v lost="$(struck lost)" -v nak="$(struck nak)" -v sum="$(struck checksum)" \
    -v cut="$(struck drop)" \
    'BEGIN { w = l / 1000 < 4 ? l / 1000 : 4 + b
             print late * w + lost * (4 + b) + (nak + sum) * b + cut * (0.1 + b) }')
  awk -v n="$name" -v f="$SPAN_S" -v c="$clean" -v m="$least" \
    'BEGIN { printf "%-26s %8.2f %8.2f %8.2f %8.2f %7.3f\n", n, c, f, f - c, m, f / c }'
}
if [ "${BENCH_UNPACED_ONLY:-0}" != 1 ] && [ "${BENCH_FAULTS:-1}" != 0 ]; then
  image "$W/RAMIMG.pos" 60000H 64
  KB=64
  BLOCKS=128
  printf '%-26s %8s %8s %8s %8s %7s\n' "fault (64 K paced)" clean_s fault_s added_s least_s ratio
  fault_run read
  CLEAN_READ_S=$SPAN_S
  CLEAN_ASK_S=$ASK_S
  fault_row "read, one late reply" read 6000 --fault late@6000:40
  fault_row "read, one lost reply" read 0 --fault lost:40
  fault_row "read, one reply cut" read 0 --fault drop:40
  fault_row "read, 1 % mixed" read 5000 --seed 11 --fault nak:p=0.0025 --fault lost:p=0.0025 \
    --fault checksum:p=0.0025 --fault late:p=0.0025
  fault_row "read, 5 % mixed" read 5000 --seed 11 --fault nak:p=0.0125 --fault lost:p=0.0125 \
    --fault checksum:p=0.0125 --fault late:p=0.0125
  fault_run write
  CLEAN_WRITE_S=$SPAN_S
  fault_row "write, one late ACK" write 6000 --fault late@6000:40
  fault_row "write, every ACK twice" write 0 --fault double-ack:p=1
  fault_row "write, junk byte a second" write 0 --junk-every 1000
  fault_row "write, 1 % mixed" write 5000 --seed 11 --fault nak:p=0.0025 --fault lost:p=0.0025 \
    --fault checksum:p=0.0025 --fault late:p=0.0025
  fault_row "write, 5 % mixed" write 5000 --seed 11 --fault nak:p=0.0125 --fault lost:p=0.0125 \
    --fault checksum:p=0.0125 --fault late:p=0.0125
  # The asking alone: the version query of a terminal that has none, against one that has.
  fault_run read --no-version
  awk -v c="$CLEAN_ASK_S" -v f="$ASK_S" \
    'BEGIN { printf "%-26s %8.2f %8.2f %8.2f %8.2f %7.3f  (the asking, from the read screen)\n",
             "read, no version", c, f, f - c, 2, f / c }'
fi
[ "${BENCH_FAULTS_ONLY:-0}" = 1 ] && exit 0

# Unpaced: a 2048 K database from address 0, the program and the client in turn (a shared
# machine's noise is larger than the difference between them); the medians and the best.
ROUNDS="${BENCH_ROUNDS:-9}"
prog=()
client=()
unpaced_program() {
  sim_start --ram-kb 2048 --db-start 0
  program_start
  read_row '2048K' quiet
  program_stop
  sim_stop
  [ "$(stat_of memory_exchanges)" = 4096 ] || fail "the program's 2048 K read took $(stat_of memory_exchanges) exchanges"
  prog+=("$(stat_of memory_span_us)")
}
unpaced_client() {
  sim_start --ram-kb 2048 --db-start 0
  setsid "$BUILD_DIR/zarnbench" "$E2E_DIR/com1" paged 2048 0 || fail "the minimal client failed"
  sim_stop
  client+=("$(stat_of memory_span_us)")
}
for ((round = 1; round <= ROUNDS; round++)); do
  if ((round % 2)); then unpaced_program; unpaced_client; else unpaced_client; unpaced_program; fi
done
# Each round's program run beside the client run that followed it: the machine's mood
# drifts over seconds, so the ratio within a round is the steadier figure.
paste <(printf '%s\n' "${prog[@]}") <(printf '%s\n' "${client[@]}") |
  awk '{ print $1 / $2 }' | sort -n >"$E2E_DIR/ratios"
printf '%s\n' "${prog[@]}" | sort -n >"$E2E_DIR/prog_us"
printf '%s\n' "${client[@]}" | sort -n >"$E2E_DIR/client_us"
paste "$E2E_DIR/prog_us" "$E2E_DIR/client_us" "$E2E_DIR/ratios" |
  awk '{ p[NR] = $1; c[NR] = $2; r[NR] = $3 }
  END { m = int((NR + 1) / 2)
    printf "unpaced 2048K read, %d rounds, line time at the terminal: program median %.3f s (best %.3f, worst %.3f), minimal client median %.3f s (best %.3f, worst %.3f)\n",
      NR, p[m] / 1e6, p[1] / 1e6, p[NR] / 1e6, c[m] / 1e6, c[1] / 1e6, c[NR] / 1e6
    printf "  program / client: %.3f x (median of the rounds, %.3f to %.3f), %.3f x (medians), %.3f x (best of each)\n",
      r[m], r[1], r[NR], p[m] / c[m], p[1] / c[1] }'

# The whole command against the whole client, wall time from start to end, a fresh zarnsim
# for each; the rounds alternate which of the two goes first.
whole_us() {  # program|client, KB: the run's microseconds
  local t0 t1
  sim_start --ram-kb 2048 --db-start 0
  t0=$(date +%s%N)
  if [ "$1" = program ]; then
    setsid "$BUILD_DIR/zarnxu" read --port "$E2E_DIR/com1" --out "$W/WHOLE.pos" --force -q \
      --start 0 --size "$2" </dev/null || fail "the command's $2 K read failed"
  else
    setsid "$BUILD_DIR/zarnbench" "$E2E_DIR/com1" paged "$2" 0 || fail "the minimal client failed"
  fi
  t1=$(date +%s%N)
  sim_stop
  echo $(((t1 - t0) / 1000))
}
for kb in 64 2048; do
  : >"$E2E_DIR/whole"
  for ((round = 1; round <= ROUNDS; round++)); do
    if ((round % 2)); then p=$(whole_us program "$kb"); c=$(whole_us client "$kb")
    else c=$(whole_us client "$kb"); p=$(whole_us program "$kb"); fi
    echo "$p $c" >>"$E2E_DIR/whole"
  done
  awk '{ print $1 / $2 }' "$E2E_DIR/whole" | sort -n >"$E2E_DIR/ratios"
  cut -d' ' -f1 "$E2E_DIR/whole" | sort -n >"$E2E_DIR/prog_us"
  cut -d' ' -f2 "$E2E_DIR/whole" | sort -n >"$E2E_DIR/client_us"
  paste "$E2E_DIR/prog_us" "$E2E_DIR/client_us" "$E2E_DIR/ratios" |
    awk -v kb="$kb" '{ p[NR] = $1; c[NR] = $2; r[NR] = $3 }
    END { m = int((NR + 1) / 2)
      printf "whole command, %dK read, %d rounds: zarnxu read median %.1f ms, minimal client median %.1f ms; %.3f x (median of the rounds, %.3f to %.3f)\n",
        kb, NR, p[m] / 1000, c[m] / 1000, r[m], r[1], r[NR] }'
done
