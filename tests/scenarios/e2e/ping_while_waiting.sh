#!/usr/bin/env bash
# The real program under a window manager stays alive while the time
# service never answers: its REAL TIME row goes on ticking and it answers
# the window manager's _NET_WM_PING, so no desktop would offer to force-quit
# it. Demo mode is off, but the program's system bus is a private one with
# the fake time service, which moves no clock, and the program runs with
# every capability removed. Usage:
#   ping_while_waiting.sh VELMORA READ_ROWS NET_WM_PING FAKE_TIMEDATED BUS_CONFIG
set -euo pipefail
velmora=$1 read_rows=$2 net_wm_ping=$3 fake_timedated=$4 bus_config=$5

. "$(dirname "$0")/desktop.sh"
require_tools Xvfb openbox xprop xwininfo xdotool import dbus-daemon dbus-monitor setpriv
fail() { echo "FAIL: $*"; cat "$work/velmora.log" 2>/dev/null; exit 1; }

# Nothing the program starts may set the clock: no capability at all.
confined=(setpriv --inh-caps=-all --bounding-set=-all --no-new-privs --)
caps=$("${confined[@]}" sed -n 's/^CapEff:[[:space:]]*//p' /proc/self/status)
[ "$((16#$caps))" -eq 0 ] || fail "the program would keep capabilities $caps"

private_home

dbus-daemon --config-file="$bus_config" --print-address=3 --nofork 3>"$work/bus" &
track $!
wait_for 10 test -s "$work/bus" || true
bus=$(head -n 1 "$work/bus")
[ -n "$bus" ] || fail "dbus-daemon did not start"
# A service that takes every setting and never answers.
"$fake_timedated" --address "$bus" --log "$work/calls.log" --auth-delay-ms 2000000000 &
track $!
dbus-monitor --address "$bus" "type='method_call',member='SetTime'" >"$work/monitor" 2>/dev/null &
track $!

start_xvfb 800x600
start_openbox /dev/null

DBUS_SYSTEM_BUS_ADDRESS=$bus "${confined[@]}" "$velmora" 2>"$work/velmora.log" &
app_pid=$!
track "$app_pid"
window=$(pinging_window 30)
[ -n "$window" ] || fail "no window offers _NET_WM_PING"
# Where the window lies on the screen, inside the manager's frame.
X=$(xwininfo -id "$window" | sed -n 's/.*Absolute upper-left X: *//p')
Y=$(xwininfo -id "$window" | sed -n 's/.*Absolute upper-left Y: *//p')
HEIGHT=$(xwininfo -id "$window" | sed -n 's/.*Height: *//p')
cx=$X
cy=$((Y + HEIGHT - 315))
sleep 1

click() { xdotool mousemove "$((cx + $1))" "$((cy + $2))" click 1; sleep 0.3; }
key() {
  local d=$1 col row
  if [ "$d" -eq 0 ]; then click 512 300; return; fi
  col=$(((d - 1) % 3)) row=$((2 - (d - 1) / 3))
  click $((500 + 24 * col)) $((228 + 24 * row))
}
real_time() {
  import -window root "$work/shot.png"
  "$read_rows" "$work/shot.png" "$cx" "$cy" | sed -n 3p
}

# Demo mode off (File > Demo mode), 4 July 1990, Start.
xdotool mousemove "$((X + 15))" "$((Y + 10))" click 1
sleep 0.5
xdotool key d
sleep 0.5
for d in 0 7 0 4 1 9 9 0; do key "$d"; done
click 348 292
for _ in $(seq 300); do grep -q "member=SetTime" "$work/monitor" && break; sleep 0.1; done
grep -q "member=SetTime" "$work/monitor" || {
  import -window root "$work/shot.png"; cp "$work/shot.png" "${PING_SHOT:-/dev/null}" 2>/dev/null || true
  fail "the time slip never asked the service to set the clock"; }

# The question stays open: the rows tick and the window manager's ping is answered.
first=$(real_time)
second=$first
for _ in $(seq 100); do
  second=$(real_time)
  [ "$second" != "$first" ] && break
  sleep 0.2
done
[ "$second" != "$first" ] || fail "REAL TIME stood still at '$first' while the service was asked"
# The ping's answer goes to the window manager alone: the ping helper takes
# openbox's place for it, as a manager started with --replace would.
kill "$wm_pid" && wait "$wm_pid" 2>/dev/null || true
"$net_wm_ping" "$window" 20 || fail "no answer to _NET_WM_PING while the service was asked"
[ ! -s "$work/calls.log" ] || fail "the service answered: $(cat "$work/calls.log")"
kill -0 "$app_pid" || fail "the program has ended"
echo "REAL TIME went from '$first' to '$second' during the wait"
echo "1 passed, 0 failed"
