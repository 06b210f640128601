#!/usr/bin/env bash
# Fails when the program's own code includes upwards, sideways or in a circle. A module is a
# folder and a file name without its extension (console/frame.h and console/frame.cpp are
# one); an edge is a quoted #include from one module to another. Every edge must be allowed
# below, and no module may reach itself again through the edges.
#
# One folder per layer, lowest first: platform/ (alone touches Linux); state/ (the program's
# state, the exchange in progress, the numbers of the texts); image/ (the image file format
# and the job log's records, below both front ends); line/ (driver, framing, command set, the
# terminal query); engine/ (read, write, flash pages, read-back), which paints nothing and
# waits for no key; console/ (cells, keys, texts, the frame of every screen, the field
# editor); screens/ (the transfer screen and the operations' screens); cli/ (the commands);
# app/ (start-up, the menus, main). sim/ (the simulated terminal) stands apart and uses
# nothing of the program but platform/raw_tty, the line's settings, which itself uses
# nothing. line/transfer_observer (what the line and the engine ask of and tell the front end
# that runs them) and line/outcome (how they ended) know no screen.
#
# `check-layers.sh` prints one line of figures and exits 1 on a fault; `--graph` prints the
# module edges instead.
set -uo pipefail
cd "$(dirname "$0")/.."

# What each folder, or a module with a line of its own, may include besides its own folder.
# A module with a line of its own is held to that line alone. The same table is the build's:
# CMakeLists.txt links each layer's library with exactly these.
allowed='
platform             platform/raw_tty
platform/raw_tty
state/exchange_modes
state/text_numbers
state/program_state  state/exchange_modes state/figure_texts
state/figure_texts   state/text_numbers
image                platform state
line/outcome
line/transfer_observer  platform
line                 platform state line/outcome line/transfer_observer
engine               platform state line
console              platform state
screens              platform state image line engine console
cli                  platform state image line engine console screens/port_screen
app                  platform state image line engine console screens cli
sim                  platform/raw_tty
'

folders='platform state image line engine console screens cli app sim'

edges() {
  local f
  for f in $(for d in $folders; do ls "$d"/*.h "$d"/*.cpp 2>/dev/null; done); do
    awk -v from="$f" '
      function module(p) { sub(/\.(h|cpp)$/, "", p); return p }
      /^[ \t]*#[ \t]*include[ \t]*"/ {
        split($0, q, "\""); to = module(q[2]); src = module(from)
        if (to != src) print src, to
      }' "$f"
  done | sort -u
}

if [ "${1:-}" = "--graph" ]; then
  edges
  exit 0
fi

edges | awk -v allowed="$allowed" '
  BEGIN {
    n = split(allowed, lines, "\n")
    for (i = 1; i <= n; ++i) {
      k = split(lines[i], w, /[ \t]+/)
      if (w[1] == "") continue
      own[w[1]] = 1
      for (j = 2; j <= k; ++j) if (w[j] != "") may[w[1], w[j]] = 1
    }
  }
  function folder(m) { sub(/\/.*/, "", m); return m }
  {
    a = $1; b = $2
    mods[a] = 1; mods[b] = 1; out[a] = out[a] " " b; ++checked
    rule = (a in own) ? a : folder(a)
    if (!(rule in own)) { print "no layer for " a; bad = 1; next }
    ok = (may[rule, b] || may[rule, folder(b)])
    # Within its folder a module may use its neighbours, unless a line of its own binds it
    # or the neighbour has a line of its own (a layer above, or one that must be named).
    if (!ok && folder(a) == folder(b) && rule == folder(a) && !(b in own)) ok = 1
    if (!ok) { print "not allowed: " a " includes " b; bad = 1 }
  }
  END {
    # A module is in a cycle when it reaches itself: walk from each one.
    for (m in mods) {
      delete seen; delete stack; top = 0
      k = split(out[m], nx, " ")
      for (j = 1; j <= k; ++j) stack[++top] = nx[j]
      while (top > 0) {
        x = stack[top--]
        if (x in seen) continue
        seen[x] = 1
        if (x == m) break
        k = split(out[x], nx, " ")
        for (j = 1; j <= k; ++j) if (!(nx[j] in seen)) stack[++top] = nx[j]
      }
      if (m in seen) { cyc[m] = 1; ++in_cycle }
    }
    count = 0
    for (m in mods) ++count
    for (m in cyc) { print "in a cycle: " m; bad = 1 }
    printf "%d modules, %d edges checked, %d in a cycle\n", count, checked, in_cycle + 0
    exit bad
  }'
