#!/usr/bin/env bash
# Drives the real program as a person would: on a virtual X display with a
# window manager it clicks the ten keys, Start, Back and C, takes
# screenshots and reads the LED rows back from their pixels. Demo mode stays
# on, so the computer's clock is never touched.
# Usage: window_e2e.sh VELMORA READ_ROWS DESKTOP_ENTRY
set -euo pipefail
velmora=$1
read_rows=$2
desktop_entry=$3

. "$(dirname "$0")/desktop.sh"
require_tools Xvfb xdotool import openbox xprop
private_home
start_xvfb 800x600
start_openbox "$work/openbox.log"

"$velmora" 2>"$work/velmora.log" &
app_pid=$!
track "$app_pid"
window=$(timeout 30 xdotool search --sync --onlyvisible --name '^Velmora$' | head -n 1)

# Where the client area lies, found in a screenshot from the DESTINATION
# row's colons (xdotool's position of a framed window is not to be trusted).
locate() {
  import -window root "$work/shot.png"
  "$read_rows" --locate "$work/shot.png" > "$work/where" 2>/dev/null || return 1
  read -r cx cy < "$work/where"
}
for _ in $(seq 150); do locate && break; sleep 0.2; done
locate || { echo "FAIL: no Velmora window on the screen"; exit 1; }

fail() { echo "FAIL: $*"; cat "$work/rows" 2>/dev/null; exit 1; }

# Centred on the screen with its frame, once the window manager has put
# the frame round it.
centred() {
  locate || return 1
  local ext l r t b
  ext=$(xprop -id "$window" _NET_FRAME_EXTENTS | sed -n 's/.*= //p' | tr -d ' ')
  IFS=, read -r l r t b <<< "$ext"
  [ -n "$b" ] || return 1
  eval "$(xdotool getwindowgeometry --shell "$window")"  # the client's WIDTH and HEIGHT
  local fx=$((cx - l)) fy=$((cy - (HEIGHT - 315) - t))
  local fw=$((WIDTH + l + r)) fh=$((HEIGHT + t + b))
  local dx=$((2 * fx - (800 - fw))) dy=$((2 * fy - (600 - fh)))
  echo "frame $fx,$fy ${fw}x$fh" > "$work/frame"
  [ "${dx#-}" -le 2 ] && [ "${dy#-}" -le 2 ]
}
for _ in $(seq 150); do centred && break; sleep 0.2; done
centred || fail "the window is not centred: $(cat "$work/frame" 2>/dev/null)"

# A window of fixed size: the window manager offers no maximise.
actions=$(xprop -id "$window" _NET_WM_ALLOWED_ACTIONS)
[[ "$actions" == *_NET_WM_ACTION_MOVE* ]] || fail "the window manager does not manage the window"
[[ "$actions" != *MAXIMIZE* ]] || fail "the window manager offers to maximise the window"
# The desktop entry names the window's class, so that a dock links the two.
wm_class=$(sed -n 's/^StartupWMClass=//p' "$desktop_entry")
[ -n "$wm_class" ] || fail "the desktop entry has no StartupWMClass"
xprop -id "$window" WM_CLASS | grep -q "\"$wm_class\"\$" || fail "WM_CLASS is not '$wm_class'"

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
