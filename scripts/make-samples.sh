#!/usr/bin/env bash
# Writes sample files for trying the program without a terminal's real data:
#   terminal-ram.bin   416 K of memory for zarnsim (--load-ram, --ram-kb 416): a database of
#                      32 K above its start at 60000H
#   SHOP1.pos, SHOP2.pos, OLDSHOP.pos   terminal image files ready to be written back
# Usage: make-samples.sh DIRECTORY
set -euo pipefail
dir="${1:?usage: make-samples.sh DIRECTORY}"
mkdir -p "$dir"

# Exactly N bytes of readable records, "<tag> RECORD 000001 ...".
records() {  # tag, bytes
  awk -v tag="$1" -v n="$2" 'BEGIN {
    line = 0; total = 0
    while (total < n) {
      s = sprintf("%-8s RECORD %06d  PLU %05d  PRICE %4d.%02d  ----\n", tag, line, line % 99999,
                  (line * 7) % 1000, line % 100)
      if (total + length(s) > n) s = substr(s, 1, n - total)
      printf "%s", s; total += length(s); line++
    }
  }'
}

ff() { local i; for ((i = 0; i < $1; i++)); do printf '\377'; done; }

# A header as the program writes it (256 bytes): description, date, size, FFh, start address,
# remarks, FFh filler, one blank.
header256() {  # description, date, kb, address text, remarks
  printf '%-32.32s%-10.10s%4dK' "$1" "$2" "$3"
  ff 1
  printf '%-6.6s%-64.64s' "$4" "$5"
  ff 137
  printf ' '
}

# The older 128-byte header: a four-character size field and no marker.
header128() {  # description, date, kb, address text, remarks
  printf '%-32.32s%-10.10s%3dK%-6.6s%-64.64s%12s' "$1" "$2" "$3" "$4" "$5" ""
}

# Small enough that a read or a write at the line's pace lasts about half a minute.
records "RAM" $((416 * 1024)) > "$dir/terminal-ram.bin"
{ header256 "Shop 1 database" "03/07/1996" 32 "60000H" "Spring menu, new prices from March"
  records "SHOP1" $((32 * 1024)); } > "$dir/SHOP1.pos"
{ header256 "Shop 2 database" "11/20/1996" 32 "60000H" "Autumn menu"
  records "SHOP2" $((32 * 1024)); } > "$dir/SHOP2.pos"
{ header128 "Old shop database" "05/02/1994" 32 "60000H" "Saved by an older version"
  records "OLDSHOP" $((32 * 1024)); } > "$dir/OLDSHOP.pos"
