#!/usr/bin/env bash
# The Debian package cpack makes from the build: the program, zarnsim, the translation file
# and the manual pages under /usr, its copyright file and changelog, its run-time libraries
# declared, and a program that runs. Where lintian is installed the package passes it with
# no error or warning, and a Release build's programs are hardened as Debian's are.
set -uo pipefail
BUILD_DIR="$1"
CPACK="${2:-cpack}"
command -v dpkg-deb >/dev/null 2>&1 || { echo "dpkg-deb is not installed: skipped"; exit 77; }
work="$(mktemp -d "${TMPDIR:-/tmp}/zarnxu-deb.XXXXXX")"
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

(cd "$BUILD_DIR" && "$CPACK" -G DEB -B "$work") >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log" >&2; fail "cpack -G DEB failed"; }
debs=("$work"/*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || fail "no single package in $work: ${debs[*]}"
deb="${debs[0]}"

dpkg-deb --contents "$deb" | awk '{print $1, $NF}' >"$work/contents" || fail "dpkg-deb --contents"
while read -r mode path; do
  grep -qx -- "$mode $path" "$work/contents" || fail "$path ($mode) is not in the package"
done <<'LIST'
-rwxr-xr-x ./usr/bin/zarnxu
-rwxr-xr-x ./usr/bin/zarnsim
-rw-r--r-- ./usr/share/zarnxu/xuzarn.trn
-rw-r--r-- ./usr/share/man/man1/zarnxu.1.gz
-rw-r--r-- ./usr/share/man/man1/zarnsim.1.gz
-rw-r--r-- ./usr/share/man/man5/zarnxu-image.5.gz
-rw-r--r-- ./usr/share/doc/zarnxu/copyright
-rw-r--r-- ./usr/share/doc/zarnxu/changelog.Debian.gz
LIST
outside="$(awk '$2 !~ /^\.\/usr\// && $2 != "./"' "$work/contents")"
[ -z "$outside" ] || fail "outside /usr: $outside"

depends="$(dpkg-deb --field "$deb" Depends)"
for lib in libc6 libncursesw6 zlib1g; do
  [[ ",$depends," =~ [,\ ]$lib[\ ,] ]] || fail "Depends does not name $lib: '$depends'"
done

# What is packed is this program and its pages.
dpkg-deb -x "$deb" "$work/root" || fail "dpkg-deb -x"
version="$(grep -m1 '^project(' "$(dirname "$0")/../../CMakeLists.txt" | sed -E 's/.*VERSION ([0-9.]+).*/\1/')"
[ "$("$work/root/usr/bin/zarnxu" --version)" = "zarnxu $version" ] || fail "zarnxu --version"
"$work/root/usr/bin/zarnsim" --help | grep -q '^Usage: zarnsim' || fail "zarnsim --help"
for page in zarnxu.1 zarnsim.1 zarnxu-image.5; do
  name="${page%.*}" section="${page##*.}"
  gzip -dc "$work/root/usr/share/man/man$section/$page.gz" | grep -q "^\.TH ${name^^} $section" ||
    fail "$page.gz is not its manual page"
done
grep -q '^Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/$' \
  "$work/root/usr/share/doc/zarnxu/copyright" || fail "the copyright file is not machine-readable"

if command -v lintian >/dev/null 2>&1; then
  lintian -I --pedantic "$deb" >"$work/lintian" 2>&1
  cat "$work/lintian"
  if grep -E '^[EW]: ' "$work/lintian" >/dev/null; then fail "lintian reports errors or warnings"; fi
  build_type="$(sed -n 's/^CMAKE_BUILD_TYPE:[A-Z]*=//p' "$BUILD_DIR/CMakeCache.txt")"
  if [ "$build_type" = Release ] &&
    grep -E '^I: .*(hardening-|binary-has-unneeded-section)' "$work/lintian" >/dev/null; then
    fail "the Release build's programs are not hardened"
  fi
else
  echo "lintian is not installed: the package's policy check is left out"
fi
echo "PASS"
