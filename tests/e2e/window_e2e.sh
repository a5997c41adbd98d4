#!/usr/bin/env bash
# Drives the real program as a person would: on a virtual X display it
# clicks the ten keys, Start, Back and C, takes screenshots and reads the
# LED rows back from their pixels. Demo mode stays on, so the computer's
# clock is never touched. Usage: window_e2e.sh VELMORA READ_ROWS
set -euo pipefail
velmora=$1
read_rows=$2

for tool in Xvfb xdotool import; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit 77; }
done

work=$(mktemp -d)
xvfb_pid= app_pid=
cleanup() {
  [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
  wait 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

# A home of our own: sound goes to a file, never to a sound card.
export HOME="$work/home" XDG_RUNTIME_DIR="$work/run" XDG_STATE_HOME="$work/state" TZ=UTC
mkdir -p "$HOME" && mkdir -m 700 "$XDG_RUNTIME_DIR"
cat > "$HOME/.asoundrc" <<ASOUND
pcm.!default { type file slave.pcm "null" file "$work/sound.raw" format "raw" }
ASOUND

Xvfb -displayfd 5 -screen 0 800x600x24 -nolisten tcp 5>"$work/display" 2>/dev/null &
xvfb_pid=$!
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
export DISPLAY=":$(cat "$work/display")"
unset WAYLAND_DISPLAY

"$velmora" 2>"$work/velmora.log" &
app_pid=$!
window=$(timeout 30 xdotool search --sync --onlyvisible --name '^Velmora$' | head -n 1)
eval "$(xdotool getwindowgeometry --shell "$window")"
# The client area is the bottom 583 x 315 of the window, below the menu bar.
cx=$X
cy=$((Y + HEIGHT - 315))
sleep 1

fail() { echo "FAIL: $*"; cat "$work/rows" 2>/dev/null; exit 1; }

click() { xdotool mousemove "$((cx + $1))" "$((cy + $2))" click 1; sleep 0.3; }
key() {
  local d=$1 col row
  if [ "$d" -eq 0 ]; then click 512 300; return; fi
  col=$(((d - 1) % 3)) row=$((2 - (d - 1) / 3))
  click $((500 + 24 * col)) $((228 + 24 * row))
}
keys() { local s=$1; for ((i = 0; i < ${#s}; i++)); do key "${s:i:1}"; done; }

# The rows, read from a fresh screenshot into row0, row1, row2.
read_screen() {
  import -window root "$work/shot.png"
  "$read_rows" "$work/shot.png" "$cx" "$cy" > "$work/rows"
  { read -r row0; read -r row1; read -r row2; } < "$work/rows"
}

# "APR-31-2001 10:20:30" as seconds since the epoch (UTC).
epoch() {
  local months=JANFEBMARAPRMAYJUNJULAUGSEPOCTNOVDEC m=${1:0:3} rest=${1:4}
  local prefix=${months%%"$m"*}
  local month=$((${#prefix} / 3 + 1))
  date -u -d "${rest:3:4}-$month-${rest:0:2} ${rest:8}" +%s
}

near() {  # near WHAT VALUE EXPECTED LOW HIGH
  local d=$(($2 - $3))
  [ "$d" -ge "$4" ] && [ "$d" -le "$5" ] || fail "$1 is off by $d s"
}

blank='...-..-.... ..:..:..'

# At start-up rows 0 and 2 show the time and row 1 is empty.
read_screen
[ "$row1" = "$blank" ] || fail "row 1 is not empty at start-up"
[ "$row0" = "$row2" ] || read_screen
[ "$row0" = "$row2" ] || fail "rows 0 and 2 differ at start-up"
near "row 0 at start-up" "$(epoch "$row0")" "$(date -u +%s)" -2 2

# Keyed digit by digit, the destination shows as it is keyed.
keys 04312001102030
read_screen
[ "$row1" = "APR-31-2001 10:20:30" ] || fail "row 1 shows '$row1' after the entry"

click 348 292  # Start
sleep 1.5
read_screen
[ "$row1" = "APR-31-2001 10:20:30" ] || fail "row 1 shows '$row1' after Start"
near "row 0 after Start" "$(epoch "$row0")" "$(epoch "MAY-01-2001 10:20:30")" 0 6
near "row 2 after Start" "$(epoch "$row2")" "$(date -u +%s)" -2 2

click 436 292  # Back
sleep 1.5
read_screen
[ "$row1" = "$blank" ] || fail "row 1 shows '$row1' after Back"
[ "$row0" = "$row2" ] || read_screen
[ "$row0" = "$row2" ] || fail "rows 0 and 2 differ after Back"
near "row 0 after Back" "$(epoch "$row0")" "$(date -u +%s)" -2 2

keys 12
read_screen
[ "$row1" = "DEC-..-.... ..:..:.." ] || fail "row 1 shows '$row1' after keys 1 2"
click 548 300  # C
read_screen
[ "$row1" = "$blank" ] || fail "row 1 shows '$row1' after C"

[ -s "$work/sound.raw" ] || fail "no cue reached the sound device"
kill -0 "$app_pid" || fail "the program has ended"
echo "1 passed, 0 failed"
