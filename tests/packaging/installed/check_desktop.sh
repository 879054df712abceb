#!/usr/bin/env bash
# The menu entry and metainfo pass their validators; the metainfo's newest
# release is the project's version; the entry `pack --desktop` writes for a
# release with awkward characters in its path is valid too.
set -euo pipefail
pkg=$1
build=$2
version=$3
fail() { echo "FAIL: $*" >&2; exit 1; }
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

metainfo=$pkg/metainfo/io.github.orvane.Orvane.metainfo.xml
appstreamcli validate --no-net "$metainfo" >"$tmp/out" 2>&1 || fail "metainfo: $(cat "$tmp/out")"
newest=$(grep -oE '<release version="[^"]+"' "$metainfo" | head -1 | cut -d'"' -f2)
[ "$newest" = "$version" ] || fail "the metainfo's newest release is $newest, not $version"

for entry in "$pkg"/desktop/*.desktop; do
  out=$(desktop-file-validate "$entry" 2>&1) || fail "$entry: $out"
  [ -z "$out" ] || fail "$entry: $out"
done

cli=$build/apps/orvane-cli/orvane-cli
if [ -x "$cli" ]; then
  dir="$tmp/rel ease \$HOME 100%"
  mkdir "$dir"
  head -c 100 /dev/urandom >"$dir/up"
  head -c 20 /dev/urandom >"$dir/p.bin"
  head -c 30 /dev/urandom >"$dir/f.bin"
  "$cli" pack --upgrader "$dir/up" --pda "$dir/p.bin" --phone "$dir/f.bin" --desktop \
    -o "$dir/z35q" >/dev/null || fail "pack --desktop"
  out=$(desktop-file-validate "$dir/z35q.desktop" 2>&1) || fail "z35q.desktop: $out"
  [ -z "$out" ] || fail "z35q.desktop: $out"
  [ -s "$dir/z35q.svg" ] || fail "no icon beside the release"
fi
echo "desktop entries and metainfo are valid"
