#!/usr/bin/env bash
# Checks the Debian packages that scripts/package wrote into DIR:
#   tests/packaging/check_debs.sh DIR [AGAIN]
# their file lists, stripped and hardened programs with the symbols in the
# -dbgsym packages, dependencies from the binaries, md5sums that verify what is
# installed, lintian without an error on every package, the version the
# changelog and metainfo name; then both packages unpacked into a temporary
# root, and the programs, pages and completion run from there. With AGAIN, a
# folder of the same packages built from another folder: they must be
# identical, byte for byte.
set -euo pipefail
dir=$(cd "$1" && pwd)
again=${2:+$(cd "$2" && pwd)}
fail() { echo "FAIL: $*" >&2; exit 1; }
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

one() {  # the single file DIR/PATTERN
  local found=("$dir"/$1)
  [ ${#found[@]} -eq 1 ] && [ -f "${found[0]}" ] || fail "want one $1 in $dir, found ${found[*]}"
  echo "${found[0]}"
}
main=$(one 'orvane_*_amd64.deb')
sim=$(one 'orvane-phonesim_*_amd64.deb')
version=$(dpkg-deb -f "$main" Version)
# The release's own version; the package's adds the distribution built on.
upstream=${version%%~*}
[[ "$version" =~ ^[0-9.]+~[a-z]+[0-9a-z.]+$ ]] || fail "version $version names no release built on"
one "orvane-dbgsym_${version}_amd64.ddeb" >/dev/null
one "orvane-phonesim-dbgsym_${version}_amd64.ddeb" >/dev/null

# File lists.
dpkg-deb -c "$main" | awk '{print $6}' | sed 's|^\./|/|' >"$tmp/main.list"
dpkg-deb -c "$sim" | awk '{print $6}' | sed 's|^\./|/|' >"$tmp/sim.list"
for want in /usr/bin/orvane /usr/bin/ktr-z35q-upgrader /usr/bin/orvane-cli \
            /usr/share/man/man1/orvane.1.gz /usr/share/man/man1/ktr-z35q-upgrader.1.gz \
            /usr/share/man/man1/orvane-cli.1.gz \
            /usr/share/bash-completion/completions/orvane-cli \
            /usr/share/zsh/vendor-completions/_orvane-cli \
            /usr/share/applications/io.github.orvane.Orvane.desktop \
            /usr/share/icons/hicolor/scalable/apps/orvane.svg \
            /usr/share/metainfo/io.github.orvane.Orvane.metainfo.xml \
            /usr/share/doc/orvane/60-orvane.rules /usr/share/doc/orvane/copyright \
            /usr/share/doc/orvane/changelog.gz /usr/share/doc/orvane/json-lines.md; do
  grep -qx -- "$want" "$tmp/main.list" || fail "orvane lacks $want"
done
for want in /usr/bin/orvane-phonesim /usr/share/man/man1/orvane-phonesim.1.gz \
            /usr/share/doc/orvane-phonesim/copyright; do
  grep -qx -- "$want" "$tmp/sim.list" || fail "orvane-phonesim lacks $want"
done
cat "$tmp/main.list" "$tmp/sim.list" >"$tmp/all.list"
! grep -q '^/usr/local' "$tmp/all.list" || fail "files under /usr/local: $(grep '^/usr/local' "$tmp/all.list")"
! grep -q 'rules\.d/.' "$tmp/all.list" || fail "a rules file in a rules folder"
! grep -Eq '^/usr/bin/.*(phonesim|test|bench|fuzz)' "$tmp/main.list" ||
  fail "a test program in the main package: $(grep -E '^/usr/bin/' "$tmp/main.list")"
[ "$(grep -c '^/usr/bin/.' "$tmp/sim.list")" -eq 1 ] || fail "orvane-phonesim holds other programs"

# Dependencies come from the binaries.
depends=$(dpkg-deb -f "$main" Depends)
for lib in libc6 libqt6widgets6 libudev1 libusb-1.0-0 libsystemd0 libpq5 qt6-qpa-plugins fonts-liberation; do
  grep -q "$lib" <<<"$depends" || fail "orvane does not depend on $lib: $depends"
done
recommends=$(dpkg-deb -f "$main" Recommends)
for pkg in udev fonts-nanum; do
  grep -q "$pkg" <<<"$recommends" || fail "orvane does not recommend $pkg: $recommends"
done

# Every package built, debug ones included: lintian without an error, and
# md5sums that name exactly the files it installs, with their sums (what
# `dpkg -V` compares), and no executable debug file.
all=("$dir"/*.deb "$dir"/*.ddeb)
rc=0
lintian --fail-on error "${all[@]}" >"$tmp/lintian" 2>&1 || rc=$?
sed -i '/^running with root privileges/d' "$tmp/lintian"
[ "$rc" -eq 0 ] || { cat "$tmp/lintian" >&2; fail "lintian: errors"; }
sed 's|^|  lintian: |' "$tmp/lintian"
for deb in "${all[@]}"; do
  name=$(basename "$deb")
  unpacked=$tmp/unpacked/$name
  mkdir -p "$tmp/unpacked"
  dpkg-deb -R "$deb" "$unpacked"
  (cd "$unpacked" && find . -path ./DEBIAN -prune -o -type f -printf '%P\n' | LC_ALL=C sort) >"$tmp/files"
  cut -d' ' -f3- "$unpacked/DEBIAN/md5sums" | LC_ALL=C sort >"$tmp/summed"
  diff -u "$tmp/files" "$tmp/summed" >&2 || fail "$name: md5sums do not list the files it installs"
  (cd "$unpacked" && md5sum --quiet -c DEBIAN/md5sums) >&2 || fail "$name: md5sums do not match its files"
  executable=$(find "$unpacked/usr/lib/debug" -type f -perm /111 2>/dev/null || true)
  [ -z "$executable" ] || fail "$name: executable debug files: $executable"
done

# The version is the release's: the changelog's latest entry and the
# metainfo's latest release name it.
logged=$(zcat "$tmp/unpacked/$(basename "$main")/usr/share/doc/orvane/changelog.gz" | head -1 |
  sed -n 's/^orvane (\([^)]*\)).*/\1/p')
[ "$logged" = "$upstream" ] || fail "the changelog's latest entry is $logged, the package $upstream"
released=$(grep -o '<release version="[^"]*"' \
  "$tmp/unpacked/$(basename "$main")/usr/share/metainfo/io.github.orvane.Orvane.metainfo.xml" |
  head -1 | cut -d'"' -f2)
[ "$released" = "$upstream" ] || fail "the metainfo's latest release is $released, the package $upstream"

# Unpacked into a temporary root: programs stripped, symbols in the dbgsym.
root=$tmp/root
dpkg-deb -x "$main" "$root"
dpkg-deb -x "$sim" "$root"
progs=(orvane ktr-z35q-upgrader orvane-cli orvane-phonesim)
for prog in "${progs[@]}"; do
  ! readelf -S "$root/usr/bin/$prog" | grep -q '\.debug_info' || fail "$prog is not stripped"
  out=$(env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=xcb "$root/usr/bin/$prog" --version) ||
    fail "$prog --version from the package"
  [ "$out" = "$prog $upstream" ] || fail "$prog --version printed '$out'"
done
# Built with the distribution's hardening: stack protector, fortify, PIE,
# read-only relocations, immediate binding (control-flow protection is where
# the distribution's flags turn it on).
hardening-check --nocfprotection "${progs[@]/#/$root/usr/bin/}" >"$tmp/hardening" 2>&1 ||
  { cat "$tmp/hardening" >&2; fail "programs built without the hardening flags"; }
dpkg-deb -x "$(one "orvane-dbgsym_${version}_amd64.ddeb")" "$tmp/dbg"
[ -n "$(find "$tmp/dbg/usr/lib/debug/.build-id" -name '*.debug' 2>/dev/null)" ] ||
  fail "orvane-dbgsym holds no debug symbols"

# doctor on this machine, with no devices.ini: it runs its checks and fails.
rc=0
env -u ORVANE_BUS ORVANE_DEVICES="$tmp/none/devices.ini" "$root/usr/bin/orvane-cli" doctor \
  >"$tmp/doctor" 2>&1 || rc=$?
[ "$rc" -eq 1 ] || { cat "$tmp/doctor" >&2; fail "doctor without devices.ini exited $rc"; }
grep -q 'devices.ini' "$tmp/doctor" || fail "doctor said nothing of devices.ini"

# The pages render from the package without warnings.
for page in "$root"/usr/share/man/man1/*.1.gz; do
  warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l "$page" 2>&1 >/dev/null)
  [ -z "$warnings" ] || fail "$(basename "$page"): $warnings"
done
# The pages carry the release's date, the changelog's, not the build's.
released_on=$(date -u -d "$(zcat "$root/usr/share/doc/orvane/changelog.gz" |
  sed -n 's/^ -- .*>  //p' | head -1)" +%F)
for page in "$root"/usr/share/man/man1/*.1.gz; do
  zgrep -q "^\.TH .*\"$released_on\"" "$page" ||
    fail "$(basename "$page") is not dated $released_on: $(zgrep '^\.TH' "$page")"
done
# The installed completion completes.
got=$(bash --norc -c 'source "$1"; COMP_WORDS=(orvane-cli fl); COMP_CWORD=1; _orvane_cli;
                      echo "${COMPREPLY[*]}"' bash "$root/usr/share/bash-completion/completions/orvane-cli")
[ "$got" = flash ] || fail "installed completion: 'orvane-cli fl' gave '$got'"

# Reproducible: the same packages built in another folder are the same bytes.
if [ -n "$again" ]; then
  (cd "$dir" && ls) >"$tmp/names"
  (cd "$again" && ls) >"$tmp/names.again"
  diff -u "$tmp/names" "$tmp/names.again" >&2 || fail "the two builds made different packages"
  for f in "${all[@]}"; do
    name=$(basename "$f")
    cmp -s "$f" "$again/$name" && continue
    mkdir -p "$tmp/a" "$tmp/b"
    dpkg-deb -e "$f" "$tmp/a/$name"; dpkg-deb -e "$again/$name" "$tmp/b/$name"
    diff -u "$tmp/a/$name/md5sums" "$tmp/b/$name/md5sums" >&2 || true
    fail "$name differs between the two builds"
  done
  echo "two builds, identical packages"
fi

echo "packages:"
for f in "$dir"/*.deb "$dir"/*.ddeb; do
  printf '  %-44s %7s KiB, installed %6s KiB\n' "$(basename "$f")" "$(($(stat -c %s "$f") / 1024))" \
    "$(dpkg-deb -f "$f" Installed-Size)"
done
echo "Debian packages checked"
