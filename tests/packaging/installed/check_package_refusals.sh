#!/usr/bin/env bash
# scripts/package refuses, before building anything, what must not ship: a
# version the changelog or the metainfo does not name, and a tree that is not
# a release build. Runs on a copy of the scripts and release files.
set -euo pipefail
src=$1
fail() { echo "FAIL: $*" >&2; exit 1; }
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

tree() {  # tree DIR: the files scripts/package reads before it builds
  mkdir -p "$1/scripts" "$1/packaging/debian" "$1/packaging/metainfo"
  cp "$src"/scripts/{package,setup,build} "$1/scripts/"
  cp "$src/CMakeLists.txt" "$1/"
  cp "$src/packaging/debian/changelog" "$1/packaging/debian/"
  cp "$src"/packaging/metainfo/*.xml "$1/packaging/metainfo/"
}
refuses() {  # refuses DIR WORDS [ENV...]: scripts/package in DIR stops, saying WORDS
  local dir=$1 words=$2 rc=0
  shift 2
  (cd "$tmp" && env "$@" "$dir/scripts/package" "$tmp/out") >"$tmp/said" 2>&1 || rc=$?
  [ "$rc" -ne 0 ] || fail "scripts/package went on; it said: $(cat "$tmp/said")"
  grep -qF -- "$words" "$tmp/said" || fail "scripts/package did not say '$words': $(cat "$tmp/said")"
  [ ! -e "$tmp/out" ] || [ -z "$(ls -A "$tmp/out")" ] || fail "scripts/package wrote packages"
}

# A version bump without its changelog entry, then with it but no metainfo release.
tree "$tmp/bumped"
sed -i 's/^project(Orvane VERSION [^ )]*/project(Orvane VERSION 9.9.9/' "$tmp/bumped/CMakeLists.txt"
refuses "$tmp/bumped" "version 9.9.9 has no changelog entry"
{ printf 'orvane (9.9.9) unstable; urgency=medium\n\n  * Bumped.\n\n'
  printf ' -- The Orvane developers <developers@orvane.invalid>  Fri, 01 Jan 2027 12:00:00 +0000\n\n'
  cat "$src/packaging/debian/changelog"; } >"$tmp/bumped/packaging/debian/changelog"
refuses "$tmp/bumped" "version 9.9.9 has no release in the metainfo"

# Build types but the release ones are refused.
tree "$tmp/same"
for type in Debug Profile; do
  mkdir -p "$tmp/build-$type"
  echo "CMAKE_BUILD_TYPE:STRING=$type" >"$tmp/build-$type/CMakeCache.txt"
  refuses "$tmp/same" "packages come from Release, RelWithDebInfo or MinSizeRel" \
    ORVANE_BUILD_DIR="$tmp/build-$type"
done
echo "scripts/package refusals checked"
