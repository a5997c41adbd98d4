#!/usr/bin/env bash
# The installed program, started through /usr/bin/velmora from another
# working directory, finds the sounds and the help file in its own directory
# (/usr/lib/velmora): keying "1" then "2" plays the accepted-field cue PIPO.WAV
# into a file-backed ALSA device, and F1 opens "Velmora Help" on VELMORA.HLP.
# inotify shows which files it opened, since a missing cue would fall back
# to the desktop's bell and a missing help file still opens the window.
#
# The program stays in Demo mode, which this test never touches, and runs
# without any capability besides, so it cannot set this machine's clock.
set -euo pipefail
build=$1 source=$2

for tool in Xvfb xdotool inotifywait setpriv; do
    command -v "$tool" >/dev/null || { echo "SKIP: $tool not installed"; exit 77; }
done

scratch=$(mktemp -d)
pids=()
cleanup() {
    local pid
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
    rm -rf "$scratch"
}
trap cleanup EXIT

fail() {
    echo "FAIL: $*" >&2
    for log in "$scratch"/*.log; do echo "--- $log" >&2; cat "$log" >&2; done
    exit 1
}

# Polls a condition (a command) for up to `seconds`; only a bound against a
# hung program, not a timing assertion.
wait_for() {
    local seconds=$1; shift
    local deadline=$((SECONDS + seconds))
    until "$@"; do
        [ $SECONDS -lt $deadline ] || return 1
        sleep 0.2
    done
}

DESTDIR=$scratch/root cmake --install "$build" --prefix /usr >"$scratch/install.log"
private=$scratch/root/usr/lib/velmora

home=$scratch/home
mkdir -p "$home" "$scratch/elsewhere" "$scratch/runtime"
chmod 700 "$scratch/runtime"
cat >"$home/.asoundrc" <<ASOUND
pcm.!default {
    type file
    slave.pcm "null"
    file "$scratch/out.raw"
    format "raw"
}
ASOUND

Xvfb -displayfd 3 -nolisten tcp -screen 0 1024x768x24 3>"$scratch/display" 2>"$scratch/xvfb.log" &
pids+=($!)
wait_for 30 test -s "$scratch/display" || fail "Xvfb did not start"
export DISPLAY=:$(head -n1 "$scratch/display")

inotifywait -m -e open --format '%f' "$private" >"$scratch/opened" 2>"$scratch/inotify.log" &
pids+=($!)
wait_for 30 grep -qs 'Watches established' "$scratch/inotify.log" || fail "inotifywait did not start"

confined=(setpriv --inh-caps=-all --bounding-set=-all --no-new-privs --)
caps=$("${confined[@]}" sed -n 's/^CapEff:[[:space:]]*//p' /proc/self/status)
[ "$((16#$caps))" -eq 0 ] || fail "the program would keep capabilities $caps"
(
    cd "$scratch/elsewhere"
    exec env -u VELMORA_APP_DIR -u XDG_STATE_HOME HOME="$home" XDG_RUNTIME_DIR="$scratch/runtime" QT_QPA_PLATFORM=xcb \
        "${confined[@]}" "$scratch/root/usr/bin/velmora" >"$scratch/velmora.log" 2>&1
) &
pids+=($!)

find_window() { window=$(xdotool search --name "$1" 2>/dev/null | head -n1) && [ -n "$window" ]; }
wait_for 60 find_window '^Velmora$' || fail "the Velmora window did not appear"
main_window=$window
xdotool windowfocus --sync "$main_window" 2>/dev/null || xdotool windowfocus "$main_window"

# The focus starts on key 0; Tab walks the ten keys in order.
xdotool key --delay 100 Tab space Tab space
wait_for 30 test -s "$scratch/out.raw" || fail "no sound reached the ALSA device"
wait_for 30 grep -qx PIPO.WAV "$scratch/opened" || fail "PIPO.WAV was not read from $private"

xdotool key F1
wait_for 30 find_window '^Velmora Help$' || fail "F1 opened no \"Velmora Help\" window"
wait_for 30 grep -qx VELMORA.HLP "$scratch/opened" || fail "VELMORA.HLP was not read from $private"

echo "the installed program found its sounds and its help in $private"
