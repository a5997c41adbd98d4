#!/usr/bin/env bash
# `velmora` alone in a directory, without the window's program and the
# terminal's library beside it: each way of starting it says on stderr,
# after the program's name, which file it could not use, and exits 1. A
# copy that found the window or the commands anywhere else would start
# something not installed with it. Nothing here can set the clock, and the
# copy runs without any capability besides.
# Usage: front_alone_test.sh FRONT
set -euo pipefail
front=$1

command -v setpriv >/dev/null || { echo "SKIP: setpriv not installed"; exit 77; }
confined=(setpriv --inh-caps=-all --bounding-set=-all --no-new-privs --)
caps=$("${confined[@]}" sed -n 's/^CapEff:[[:space:]]*//p' /proc/self/status)
[ "$((16#$caps))" -eq 0 ] || { echo "FAIL: the copy would keep capabilities $caps"; exit 1; }

alone=$(mktemp -d)
trap 'rm -rf "$alone"' EXIT
cp "$front" "$alone/velmora"
chmod 0755 "$alone" "$alone/velmora"

failures=0
# NAME ARGUMENTS... : what must be said, and the arguments.
expect() {
    local name=$1 said=$2; shift 2
    local status=0
    "${confined[@]}" env HOME="$alone" "$alone/velmora" "$@" >"$alone/out" 2>"$alone/err" </dev/null ||
        status=$?
    if [ "$status" -ne 1 ] || ! grep -q "^velmora: $said.*$alone/" "$alone/err"; then
        echo "FAIL: $name: exit status $status, said: $(cat "$alone/err")"
        failures=$((failures + 1))
    fi
}
expect "the window" "cannot open the window: "
expect "a command" "cannot run the command: " status
expect "a command's help" "cannot run the command: " slip --help

[ "$failures" -eq 0 ] || exit 1
echo "velmora alone names what is missing beside it"
