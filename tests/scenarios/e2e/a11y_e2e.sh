#!/usr/bin/env bash
# What a blind user's screen reader gets from the real program: on a
# virtual X display with a window manager, a private session bus and the
# accessibility bus, Velmora runs with Qt's accessibility switched on, and a
# separate reader process (python3 with pyatspi) finds the three LED rows,
# their names, captions and words, presses the keys and Start and Back as a
# screen reader does, and listens for the announcements. Demo mode stays
# on and the program runs without any capability, so the computer's clock
# is never touched. Skipped, saying why, where the accessibility bus cannot
# start. Usage: a11y_e2e.sh VELMORA SESSION_BUS_CONFIG READER
set -euo pipefail
velmora=$1
bus_config=$2
reader=$3

. "$(dirname "$0")/desktop.sh"
require_tools Xvfb openbox xprop dbus-daemon setpriv
launcher=/usr/libexec/at-spi-bus-launcher
python=/usr/bin/python3
[ -x "$launcher" ] || { echo "SKIP: at-spi-bus-launcher is not installed (package at-spi2-core)"; exit 77; }
"$python" -c 'import pyatspi' 2>/dev/null \
  || { echo "SKIP: $python cannot import pyatspi (package python3-pyatspi)"; exit 77; }

fail() {
  echo "FAIL: $*"
  grep -v '^\[' "$work/velmora.log" 2>/dev/null | tail -n 20
  exit 1
}

# Nothing the program starts may set the clock: no capability at all.
confined=(setpriv --inh-caps=-all --bounding-set=-all --no-new-privs --)
caps=$("${confined[@]}" sed -n 's/^CapEff:[[:space:]]*//p' /proc/self/status)
[ "$((16#$caps))" -eq 0 ] || fail "the program would keep capabilities $caps"

private_home
export XDG_CONFIG_HOME="$work/config" GSETTINGS_BACKEND=memory
export DBUS_SYSTEM_BUS_ADDRESS="unix:path=$work/no-system-bus"
start_xvfb 1024x768
start_openbox /dev/null

dbus-daemon --config-file="$bus_config" --print-address=3 --nofork 3>"$work/bus" 2>"$work/bus.log" &
track $!
wait_for 10 test -s "$work/bus" || fail "the private session bus did not start"
export DBUS_SESSION_BUS_ADDRESS=$(head -n 1 "$work/bus")

"$launcher" --launch-immediately >"$work/launcher.log" 2>&1 &
track $!
a11y_bus_up() {
  dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus org.a11y.Bus.GetAddress \
    2>/dev/null | grep -q 'unix:'
}
wait_for 20 a11y_bus_up || {
  echo "SKIP: the accessibility bus did not start: $(tail -n 3 "$work/launcher.log" | tr '\n' ' ')"
  exit 77
}

QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 \
  "${confined[@]}" "$velmora" 2>"$work/velmora.log" &
app_pid=$!
track "$app_pid"

"$python" "$reader" 2>&1 | tee "$work/reader.log"
status=${PIPESTATUS[0]}
kill -0 "$app_pid" 2>/dev/null || fail "the program has ended"
[ "$status" -eq 0 ] || fail "the reader found faults (see above)"
echo "1 passed, 0 failed"
