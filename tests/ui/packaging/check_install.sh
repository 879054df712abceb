#!/bin/sh
# Installs the programs' component into a temporary root and checks its desktop
# files: the menu entry and icon of the engineering downloader (the bare user
# upgrader carries no images and gets no entry), and the udev rules template in
# the documentation folder, never where udev reads rules.
set -eu
build=$1
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

DESTDIR=$root cmake --install "$build" --component orvane >/dev/null

rules=$(find "$root" -path '*share/doc/orvane/60-orvane.rules')
[ -n "$rules" ] || fail "60-orvane.rules template not installed"
[ -z "$(find "$root" -path '*rules.d*' -name '*.rules')" ] || fail "a rules file in a rules folder"
for want in 'ENV{ID_MM_DEVICE_IGNORE}="1"' 'ENV{ID_MM_PORT_IGNORE}="1"' 'TAG+="uaccess"' \
            'GROUP="dialout"' 'MODE="0660"'; do
  grep -qF "$want" "$rules" || fail "rules lack $want"
done
# Every rule line is a comment, blank, a continuation or key-operator-value pairs.
awk '/^[[:space:]]*(#|$)/ {next}
     /^(LABEL|ACTION|SUBSYSTEM|SUBSYSTEMS|ENV|ATTR|ATTRS)[{=!]/ || /^  [A-Z]/ {next}
     {print "bad line: " $0; bad=1} END {exit bad}' "$rules" || fail "malformed rules"

[ -z "$(find "$root" -path '*share/applications/ktr-z35q-upgrader*')" ] ||
  fail "the bare upgrader has a menu entry"
# The entry is named by the application's id, as its metainfo is.
for prog in orvane; do
  entry=$(find "$root" -path "*share/applications/io.github.orvane.Orvane.desktop")
  [ -n "$entry" ] || fail "the menu entry of $prog is not installed"
  grep -q "<launchable type=\"desktop-id\">$(basename "$entry")</launchable>" \
    "$(find "$root" -path '*share/metainfo/io.github.orvane.Orvane.metainfo.xml')" ||
    fail "the metainfo names another menu entry than $(basename "$entry")"
  grep -qx "Exec=$prog --from-menu" "$entry" || fail "$prog.desktop does not start $prog in its state folder"
  grep -qx "Icon=$prog" "$entry" || fail "$prog.desktop names another icon"
  grep -qx "Type=Application" "$entry" || fail "$prog.desktop is not an application"
  find "$root" -path "*share/icons/hicolor/scalable/apps/$prog.svg" | grep -q . ||
    fail "icon of $prog not installed"
done
# The station window is the entry's second action.
entry=$(find "$root" -path "*share/applications/io.github.orvane.Orvane.desktop")
grep -qx "Actions=station;" "$entry" && grep -qx "\[Desktop Action station\]" "$entry" &&
  grep -qx "Name=Station (eight phones)" "$entry" &&
  grep -qx "Exec=orvane --from-menu --station" "$entry" || fail "the menu entry has no station action"
echo "desktop files installed"
