#!/usr/bin/env bash
# The tools for the shell run without a terminal: --info, --compare and --list-ports answer on
# standard output and standard error with the statuses of their commands, and nothing takes
# over a screen.
set -uo pipefail
ZARNXU="$1"
DIR="$(mktemp -d "${TMPDIR:-/tmp}/zarnxu-tools.XXXXXX")"
trap 'rm -rf "$DIR"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# A 1 K image after a 256-byte header: description, date, size, 0xFF, address, remarks, filler.
image() {  # $1 file, $2 byte that fills the data
  {
    printf '%-32s%s%s\377%s%-64s' "SHELL TOOL" "03/07/1996" "   1K" "61000H" "made by the test"
    head -c 137 /dev/zero | tr '\0' '\377'
    printf ' '
    head -c 1024 /dev/zero | tr '\0' "$2"
  } >"$1"
}
image "$DIR/a.pos" 'a'
image "$DIR/b.pos" 'a'
image "$DIR/c.pos" 'c'
printf 'not an image\n' >"$DIR/notes.pos"

"$ZARNXU" --info "$DIR/a.pos" "$DIR/notes.pos" </dev/null >"$DIR/out" 2>"$DIR/err"
status=$?
[ "$status" = 3 ] || fail "--info with a file that is not an image ended with $status"
grep -qx '  description  SHELL TOOL' "$DIR/out" || fail "no description: $(cat "$DIR/out")"
# zlib.crc32(b'a' * 1024)
grep -qx '  crc-32       7c5597b9' "$DIR/out" || fail "wrong CRC: $(cat "$DIR/out")"
grep -q "notes.pos: not an image: shorter than an image header" "$DIR/err" ||
  fail "no reason for notes.pos: $(cat "$DIR/err")"
if grep -q $'\e' "$DIR/out" "$DIR/err"; then fail "terminal codes in the output"; fi

"$ZARNXU" --compare "$DIR/a.pos" "$DIR/b.pos" >"$DIR/out" 2>&1 || fail "equal images differ"
"$ZARNXU" --compare "$DIR/a.pos" "$DIR/c.pos" >"$DIR/out" 2>&1
[ "$?" = 1 ] || fail "--compare of different images did not end with 1"
[ "$(head -2 "$DIR/out")" = $'61000H\n61200H' ] || fail "differing blocks: $(cat "$DIR/out")"

ZARNXU_COM1="$DIR/cable" "$ZARNXU" --list-ports </dev/null >"$DIR/out" 2>&1 ||
  fail "--list-ports failed"
grep -qx "COM1 = $DIR/cable (not present)" "$DIR/out" || fail "COM1 not named: $(cat "$DIR/out")"

# The option forms end as their commands do: a usage error is 2.
"$ZARNXU" --info >/dev/null 2>&1
[ "$?" = 2 ] || fail "--info without a file is not a usage error"
"$ZARNXU" --compare "$DIR/a.pos" >/dev/null 2>&1
[ "$?" = 2 ] || fail "--compare of one file is not a usage error"
echo ok
