#!/usr/bin/env bash
# bash completion of orvane-cli, alone and under bash-completion: the
# commands, each command's options as its --help lists them, and file
# arguments by kind. The zsh completion at least parses.
set -euo pipefail
pkg=$1
build=$2
fail() { echo "FAIL: $*" >&2; exit 1; }
cli=$build/apps/orvane-cli/orvane-cli
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
mkdir "$tmp/dir"
touch "$tmp/a.img" "$tmp/b.bin" "$tmp/c.nb0" "$tmp/d.txt" "$tmp/Stovra.ini"

# Completes the words (the last one being typed) in a shell where the
# completion was loaded; prints one candidate a line, sorted.
complete_words() {  # framework (none or bash-completion), words...
  local framework=$1
  shift
  (cd "$tmp" && bash --norc --noprofile -c '
    framework=$1; shift
    if [ "$framework" = bash-completion ]; then
      source /usr/share/bash-completion/bash_completion
    fi
    source "$COMPLETION"
    registered=$(complete -p orvane-cli) || exit 3
    function=$(sed -E "s/.*-F ([^ ]+).*/\1/" <<<"$registered")
    COMP_WORDS=("$@")
    COMP_CWORD=$(($# - 1))
    COMP_LINE="$*"
    COMP_POINT=${#COMP_LINE}
    "$function" orvane-cli "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
    printf "%s\n" "${COMPREPLY[@]}" | sort -u
  ' bash "$framework" "$@")
}
export COMPLETION=$pkg/completion/orvane-cli.bash

for framework in none bash-completion; do
  [ "$framework" = none ] || [ -f /usr/share/bash-completion/bash_completion ] || continue
  got=$(complete_words "$framework" orvane-cli fl)
  [ "$got" = flash ] || fail "$framework: 'orvane-cli fl<Tab>' gave '$got'"
  got=$(complete_words "$framework" orvane-cli flash --image "")
  [ "$got" = "$(printf 'a.img\ndir')" ] || fail "$framework: --image offered '$got'"
  got=$(complete_words "$framework" orvane-cli flash --eboot "")
  [ "$got" = "$(printf 'b.bin\nc.nb0\ndir')" ] || fail "$framework: --eboot offered '$got'"
  got=$(complete_words "$framework" orvane-cli watch --bus "")
  [ "$got" = dir ] || fail "$framework: --bus offered '$got'"
  got=$(complete_words "$framework" orvane-cli stovra --ini "")
  [ "$got" = "$(printf 'Stovra.ini\ndir')" ] || fail "$framework: --ini offered '$got'"
done

# The options a help text (on stdin) lists: the words of its usage lines (up
# to the first blank line) and the first word of each option line.
help_options() {
  awk 'NR == 1 || !blank {if ($0 == "") blank = 1; else print; next}
       /^ +-/ {print $1}' |
    grep -oE -- '(^|[] [|/])--?[a-z][a-z-]*' | grep -oE -- '--?[a-z][a-z-]*' | sort -u
}

# Every command and option the program lists is offered.
if [ -x "$cli" ]; then
  commands=$("$cli" --help | awk '/^commands:/ {on=1; next} on && /^  [a-z]/ {print $1}')
  offered=$(complete_words none orvane-cli "")
  for c in $commands; do
    grep -qx -- "$c" <<<"$offered" || fail "command $c is not offered"
    options=$(complete_words none orvane-cli "$c" -)
    for o in $("$cli" "$c" --help | help_options); do
      grep -qx -- "$o" <<<"$options" || fail "option $o of $c is not offered"
    done
  done
fi

if command -v zsh >/dev/null; then
  zsh -n "$pkg/completion/_orvane-cli" || fail "_orvane-cli does not parse"
fi
echo "completion offers the commands, options and files"
