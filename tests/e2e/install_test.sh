#!/usr/bin/env bash
# The install as a packager makes it: staged under a DESTDIR, nothing outside the prefix, and
# the installed program finds its texts from its own place, also once the tree is moved.
set -uo pipefail
ZARNXU="$1"
BUILD_DIR="$2"
source "$(dirname "$0")/lib.sh"
CMAKE="${CMAKE:-cmake}"

prefix=/opt/zarnxu-e2e
stage="$E2E_DIR/stage"
DESTDIR="$stage" "$CMAKE" --install "$BUILD_DIR" --prefix "$prefix" >"$E2E_DIR/install.log" 2>&1 ||
  { cat "$E2E_DIR/install.log" >&2; echo "FAIL: the install failed" >&2; exit 1; }

outside="$(cd "$stage" && find . ! -type d ! -path ".$prefix/*")"
[ -z "$outside" ] || { echo "FAIL: installed outside $prefix: $outside" >&2; exit 1; }
for f in bin/zarnxu bin/zarnsim share/zarnxu/xuzarn.trn share/man/man1/zarnxu.1 \
  share/man/man1/zarnsim.1 share/man/man5/zarnxu-image.5; do
  compgen -G "$stage$prefix/$f*" >/dev/null || { echo "FAIL: $f was not installed" >&2; exit 1; }
done

# Runs an installed program from an empty directory: the title box, not the missing-file
# message, and E on the menu leaves with status 0.
title_from_empty_dir() {  # program, what it is
  local run="$E2E_DIR/run-$RANDOM"
  mkdir "$run"
  send "clear; cd '$run' && '$1'; echo exit-status=\$?" Enter
  wait_for "$(t 7)|Not Found|exit-status" 10 || fail "$2: nothing appeared"
  screen_text | grep -q 'Not Found' && fail "$2: the translation file was not found"
  wait_for "$(t 7)" 1 || fail "$2: no title box"
  screen_text | grep -Eq "$(t 1)" || fail "$2: text 1 missing from the title box"
  send Enter
  wait_for 'MTU1' || fail "$2: the main menu did not follow"
  send E
  wait_for 'exit-status=0' || fail "$2: E did not leave with status 0"
  [ -z "$(ls -A "$run")" ] || fail "$2: left files in the directory it ran in: $(ls -A "$run")"
}

e2e_start_shell
title_from_empty_dir "$stage$prefix/bin/zarnxu" "installed program"
mv "$stage$prefix" "$E2E_DIR/moved"
title_from_empty_dir "$E2E_DIR/moved/bin/zarnxu" "moved install"
echo "PASS"
