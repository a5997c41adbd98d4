#!/usr/bin/env bash
# Drives the real program on Wayland, as a person would: weston runs nested
# in a virtual X display (its X11 back end takes xdotool's clicks, and the
# X screenshot shows what it composes), Velmora runs on weston with Qt's
# own title bar. It slips in Demo mode, reads the LED rows back, clicks the
# title bar's maximise button, and goes Back: the program must live through
# the maximise, in its normal size, and still work. F1 then opens the help
# as a window of its own. The computer's clock is
# never touched. Usage: wayland_e2e.sh VELMORA READ_ROWS
set -euo pipefail
velmora=$1
read_rows=$2

. "$(dirname "$0")/desktop.sh"
require_tools Xvfb weston xdotool import convert

fail() {
  echo "FAIL: $*"
  cat "$work/rows" 2>/dev/null
  grep -v '^\[' "$work/velmora.log" 2>/dev/null | tail -n 20
  exit 1
}

# A home of our own, and no time service to be reached.
private_home
export DBUS_SYSTEM_BUS_ADDRESS="unix:path=$work/no-bus" DBUS_SESSION_BUS_ADDRESS="unix:path=$work/no-bus"
# No panel: nothing on the desktop but the window under test.
cat > "$work/weston.ini" <<INI
[core]
idle-time=0

[shell]
panel-position=none
locking=false
background-color=0xff404040
INI
background='rgb(64,64,64)'

start_xvfb 1280x1024

weston --backend=x11-backend.so --use-pixman --width=1024 --height=768 \
  --socket=velmora-e2e --config="$work/weston.ini" >"$work/weston.log" 2>&1 &
track $!
wait_for 30 test -S "$XDG_RUNTIME_DIR/velmora-e2e" || { cat "$work/weston.log"; fail "weston did not start"; }

# Whatever could set the clock runs without any capability to; Demo mode stays on.
run_unprivileged=()
if [ "$(id -u)" -eq 0 ] && command -v setpriv >/dev/null; then
  run_unprivileged=(setpriv --inh-caps=-all --bounding-set=-all --no-new-privs)
fi
# The protocol log shows what the window asked of the compositor.
env -u DISPLAY QT_QPA_PLATFORM=wayland WAYLAND_DISPLAY=velmora-e2e WAYLAND_DEBUG=1 \
  "${run_unprivileged[@]}" "$velmora" 2>"$work/velmora.log" &
app_pid=$!
track "$app_pid"

shot() { import -window root "$work/shot.png"; }
# The client area's position, which weston chooses.
locate() { shot && "$read_rows" --locate "$work/shot.png" > "$work/where" 2>/dev/null; }
wait_for 60 locate || fail "no Velmora window on weston"
read -r cx cy < "$work/where"

# The rows, read from a fresh screenshot into row0, row1, row2.
read_screen() {
  shot
  "$read_rows" "$work/shot.png" "$cx" "$cy" > "$work/rows" || return 1
  { read -r row0; read -r row1; read -r row2; } < "$work/rows"
}
row1_is() { read_screen && [ "$row1" = "$1" ]; }
rows_agree() { read_screen && [ "$row0" = "$row2" ] && [[ "$row0" != *[.?]* ]]; }

# weston follows the X pointer only once it has entered its window; a click
# is a press and a release apart, at a key's centre.
xdotool mousemove 1270 1010 sleep 0.2
click_at() {
  xdotool mousemove "$1" "$2" sleep 0.1 mousemove_relative 1 0 sleep 0.1 \
    mousedown 1 sleep 0.1 mouseup 1 sleep 0.1
}
click() { click_at "$((cx + $1))" "$((cy + $2))"; }
key() {
  local d=$1 col row
  if [ "$d" -eq 0 ]; then click 512 300; return; fi
  col=$(((d - 1) % 3)) row=$((2 - (d - 1) / 3))
  click $((500 + 24 * col)) $((228 + 24 * row))
}
keys() { local s=$1; for ((i = 0; i < ${#s}; i++)); do key "${s:i:1}"; done; }

# "OCT-26-1985 10:20:30" as seconds since the epoch (UTC).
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

wait_for 30 rows_agree || fail "rows 0 and 2 do not show the same time at start-up"
[ "$row1" = "$blank" ] || fail "row 1 shows '$row1' at start-up"
near "row 0 at start-up" "$(epoch "$row0")" "$(date -u +%s)" -3 3

# Slip to 26 October 1985, the time of day taken from the present.
keys 10261985
wait_for 30 row1_is "OCT-26-1985 ..:..:.." || fail "row 1 shows '$row1' after the entry"
click 348 292  # Start
slipped() { read_screen && [[ "$row1" == OCT-26-1985\ [0-9][0-9]:* ]] && [[ "$row0" == OCT-2[67]-1985* ]]; }
wait_for 30 slipped || fail "no time slip: rows '$row0' / '$row1'"
near "row 0 after Start" "$(epoch "$row0")" "$(epoch "$row1")" 0 10
near "row 2 after Start" "$(epoch "$row2")" "$(date -u +%s)" -3 3

# The maximise button of Qt's title bar: the bar is 30 pixels high above
# the menu bar (about 19 pixels; the button is 18 high, so a few pixels
# either way still hit it), and the button's centre lies 40 pixels left of
# the window's right edge, which is a 3-pixel border right of the client area.
menu_bar=19
click_at "$((cx + 583 + 3 - 40))" "$((cy - menu_bar - 30 + 15))"
xdotool mousemove_relative 0 150  # off the title bar, so nothing hides the window

asked_to_maximise() { grep -q 'xdg_toplevel@[0-9]*\.set_maximized()' "$work/velmora.log"; }
wait_for 30 asked_to_maximise || fail "the click did not reach the maximise button"
normal_again() {
  grep -q 'xdg_toplevel@[0-9]*\.unset_maximized()' "$work/velmora.log" || return 1
  locate || return 1
  local shown
  # The desktop shows round the window again, and the window is where it was.
  shown=$(convert "$work/shot.png" -crop 1024x768+0+0 +repage -fill black +opaque "$background" \
    -fill white -opaque "$background" -format '%[fx:mean>0.2]' info:)
  [ "$shown" = 1 ] && [ "$(cat "$work/where")" = "$cx $cy" ]
}
wait_for 30 normal_again || {
  kill -0 "$app_pid" 2>/dev/null || fail "the program ended when its window was maximised"
  fail "the window stayed maximised"
}
kill -0 "$app_pid" 2>/dev/null || fail "the program ended when its window was maximised"
wait_for 30 slipped || fail "rows '$row0' / '$row1' after the maximise button"
near "row 2 after the maximise button" "$(epoch "$row2")" "$(date -u +%s)" -3 3

click 436 292  # Back
back() { row1_is "$blank" && rows_agree; }
wait_for 30 back || fail "rows '$row0' / '$row1' / '$row2' after Back"
near "row 0 after Back" "$(epoch "$row0")" "$(date -u +%s)" -3 3

# F1 opens the help as a window of its own: were it made the clock's child,
# the compositor would keep it above the clock, and a click on the clock
# would not bring the clock back to the front.
xdotool key F1
help_shown() { grep -q 'xdg_toplevel@[0-9]*\.set_title("Velmora Help")' "$work/velmora.log"; }
wait_for 30 help_shown || fail "F1 opened no help window"
if grep -q 'xdg_toplevel@[0-9]*\.set_parent(xdg_toplevel@' "$work/velmora.log"; then
  fail "the help window was made a child of the clock's window"
fi

[ -s "$work/sound.raw" ] || fail "no cue reached the sound device"
kill -0 "$app_pid" 2>/dev/null || fail "the program has ended"
echo "1 passed, 0 failed"
