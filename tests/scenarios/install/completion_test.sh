#!/usr/bin/env bash
# The bash completion as installed, loaded the way bash-completion loads it:
# the command words, each command's options, zone names after --zone, and
# behind "--" COMMAND's own completion (commands, then files), in which
# Velmora's options no longer appear.
set -euo pipefail
build=$1 source=$2

completions=/usr/share/bash-completion/bash_completion
[ -r "$completions" ] || { echo "SKIP: bash-completion not installed"; exit 77; }
[ -d /usr/share/zoneinfo/Europe ] || { echo "SKIP: no time zone data"; exit 77; }

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

DESTDIR=$scratch/root cmake --install "$build" --prefix /usr >"$scratch/install.log" ||
    { cat "$scratch/install.log" >&2; exit 1; }
installed=$scratch/root/usr/share/bash-completion/completions/velmora

mkdir -p "$scratch/bin" "$scratch/files"
touch "$scratch/files/when.txt" "$scratch/files/whence.log" "$scratch/files/other"
printf '#!/bin/sh\n' >"$scratch/bin/velmora-test-suite"
chmod +x "$scratch/bin/velmora-test-suite"

# Each case: the line up to the cursor, then the candidates, sorted and
# separated by spaces. The line is split as bash splits it, "=" apart.
cases=$(cat <<CASES
velmora |back slip status
velmora st|status
velmora -|--help --version
velmora back --t|--take-over
velmora back --yes --|--after-login --help --no-ask --take-over --yes
velmora status --|--help --json
velmora slip +90d --n|--no-ask
velmora slip -1|
velmora slip --zone America/New_Y|America/New_York
velmora slip --zone=Europe/Berl|Europe/Berlin
velmora slip --zone posix/Europe/Berl|
velmora slip --zone zone|
velmora slip +90d -- velmora-test-s|velmora-test-suite
velmora slip +90d -- cat $scratch/files/wh|$scratch/files/when.txt $scratch/files/whence.log
velmora slip +90d -- true --z|
CASES
)

# A shell of its own, as a user's: bash-completion first, then the file.
cat >"$scratch/complete.sh" <<'SHELL'
export LC_ALL=C  # one sort order for the candidates
source "$1"
source "$2"
# compopt works only while bash itself runs a completion; here it has nothing to set.
compopt() { :; }
failures=0
while IFS='|' read -r line expected; do
    COMP_WORDS=()
    for token in $line; do
        if [[ $token == *=* ]]; then
            COMP_WORDS+=("${token%%=*}" = "${token#*=}")
        else
            COMP_WORDS+=("$token")
        fi
    done
    [[ $line == *' ' ]] && COMP_WORDS+=("")
    COMP_LINE=$line COMP_POINT=${#line} COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMPREPLY=()
    function=$(complete -p velmora | sed -E 's/.* -F ([^ ]+) .*/\1/')
    "$function" velmora "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
    got=$(printf '%s\n' "${COMPREPLY[@]}" | sed '/^$/d' | sort | paste -sd ' ')
    if [ "$got" != "$expected" ]; then
        echo "FAIL: '$line' completes to '$got', not '$expected'" >&2
        failures=$((failures + 1))
    fi
done
exit $((failures > 0))
SHELL

PATH=$scratch/bin:$PATH bash --norc --noprofile "$scratch/complete.sh" "$completions" "$installed" \
    <<<"$cases"
echo "the installed completion completes commands, options, zones and COMMAND"
