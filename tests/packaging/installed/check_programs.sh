#!/usr/bin/env bash
# --version and --help of the four programs: the project's version, printed
# without a display, a device bus or the instance lock; and the command line's
# first words about an image that cannot be read.
set -euo pipefail
build=$1
version=$2
fail() { echo "FAIL: $*" >&2; exit 1; }
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# No display: a program that opened a window would fail here. The lock
# folder is an empty one of the test's own.
mkdir "$tmp/runtime"
run() {
  env -u DISPLAY -u WAYLAND_DISPLAY -u ORVANE_BUS QT_QPA_PLATFORM=xcb \
    XDG_RUNTIME_DIR="$tmp/runtime" ORVANE_DEVICES="$tmp/none/devices.ini" "$@"
}

for prog in orvane ktr-z35q-upgrader orvane-cli orvane-phonesim; do
  bin=$build/apps/$prog/$prog
  [ -x "$bin" ] || { echo "skip $prog: not built"; continue; }
  for option in --version -V; do
    out=$(run "$bin" "$option" 2>"$tmp/err") || fail "$prog $option exited $?"
    [ "$out" = "$prog $version" ] || fail "$prog $option printed '$out'"
    [ ! -s "$tmp/err" ] || fail "$prog $option said on stderr: $(cat "$tmp/err")"
  done
  out=$(run "$bin" --help 2>"$tmp/err") || fail "$prog --help exited $?"
  grep -qi "usage: $prog" <<<"$out" || fail "$prog --help printed no usage"
  [ ! -s "$tmp/err" ] || fail "$prog --help said on stderr: $(cat "$tmp/err")"
done
# The window programs answer after other words too, and the word after --bus
# is its directory.
for prog in orvane ktr-z35q-upgrader; do
  bin=$build/apps/$prog/$prog
  [ -x "$bin" ] || continue
  out=$(run "$bin" --bus "$tmp/bus" --version 2>/dev/null) || fail "$prog --bus DIR --version"
  [ "$out" = "$prog $version" ] || fail "$prog --bus DIR --version printed '$out'"
done
[ -z "$(ls -A "$tmp/runtime")" ] || fail "the lock folder was touched: $(ls -A "$tmp/runtime")"

# An image that cannot be read is the first and only thing said, before the
# missing devices.ini of the udev bus.
cli=$build/apps/orvane-cli/orvane-cli
rc=0
run "$cli" flash --pda "$tmp/none.bin" >/dev/null 2>"$tmp/err" || rc=$?
[ "$rc" -eq 1 ] || fail "flash of a missing image exited $rc"
want="flash: pda image $tmp/none.bin refused: cannot open: No such file or directory"
[ "$(cat "$tmp/err")" = "$want" ] || fail "flash said: $(cat "$tmp/err")"
echo "programs answer --version and --help"
