#!/usr/bin/env bash
# The manual pages render without a warning, and orvane-cli's names every
# command and every option its --help lists; the other programs' pages name
# every option of their --help.
set -euo pipefail
build=$1
fail() { echo "FAIL: $*" >&2; exit 1; }
man=$build/man

for page in orvane ktr-z35q-upgrader orvane-cli orvane-phonesim; do
  [ -s "$man/$page.1" ] || fail "$page.1 not built"
  [ -s "$man/$page.1.gz" ] || fail "$page.1.gz not built"
  warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l "$man/$page.1.gz" 2>&1 >/dev/null)
  [ -z "$warnings" ] || fail "$page.1 renders with warnings: $warnings"
done

# The options a help text (on stdin) lists: the words of its usage lines (up
# to the first blank line) and the first word of each option line.
help_options() {
  awk 'NR == 1 || !blank {if ($0 == "") blank = 1; else print; next}
       /^ +-/ {print $1}' |
    grep -oE -- '(^|[] [|/])--?[a-z][a-z-]*' | grep -oE -- '--?[a-z][a-z-]*' | sort -u
}

# Every option of a help text appears in the page's text.
text_of() { LC_ALL=C.UTF-8 MANWIDTH=200 man -l "$man/$1.1" 2>/dev/null | col -b; }
covered() {  # page, then the help text on stdin
  local page=$1 text missing=""
  text=$(text_of "$page")
  while read -r option; do
    grep -qF -- "$option" <<<"$text" || missing+=" $option"
  done < <(help_options)
  [ -z "$missing" ] || fail "$page.1 lacks$missing"
}

cli=$build/apps/orvane-cli/orvane-cli
if [ -x "$cli" ]; then
  text=$(text_of orvane-cli)
  commands=$("$cli" --help | awk '/^commands:/ {on=1; next} on && /^  [a-z]/ {print $1}')
  [ -n "$commands" ] || fail "orvane-cli --help lists no command"
  for c in $commands; do
    grep -qE "^ +$c$" <<<"$text" || fail "orvane-cli.1 has no section for $c"
    "$cli" "$c" --help | covered orvane-cli
  done
  "$cli" --help | covered orvane-cli
fi
for prog in orvane ktr-z35q-upgrader orvane-phonesim; do
  bin=$build/apps/$prog/$prog
  [ -x "$bin" ] && "$bin" --help | covered "$prog"
done
echo "manual pages render and cover the options"
