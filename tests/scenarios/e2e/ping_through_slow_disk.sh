#!/usr/bin/env bash
# The real program stays alive through a time slip and Back while the disk
# is slow: every fsync, fdatasync and syncfs in it waits 3 s (the slow disk
# shim), and the record of the way back is written twice in the slip, its
# file and its directory flushed each time, and twice more and removed in
# Back; yet the window answers each of the window manager's _NET_WM_PING
# within 0.5 s all along. A window that waited for the disk on its own
# thread would take up to 3 s and more for the pings sent meanwhile, far
# beyond the bound on any machine, however slow. So that it cannot pass
# for nothing, the test also sees each flush take place with pings out
# while it waited, every ping answered, and the fake service move the
# clock to 4 July 1990 and back.
#
# The program runs under Xvfb with openbox, against the fake time service
# on a private bus, which moves the clock shim's virtual clock and never
# this machine's; Demo mode is turned off, and the program runs with every
# capability removed, which is checked before it starts. Usage:
#   ping_through_slow_disk.sh VELMORA READ_ROWS NET_WM_PING_SERIES FAKE_TIMEDATED
#                             BUS_CONFIG CLOCK_SHIM SLOW_FSYNC
set -euo pipefail
velmora=$1 read_rows=$2 ping_series=$3 fake_timedated=$4 bus_config=$5
clock_shim=$6 slow_fsync=$7

. "$(dirname "$0")/desktop.sh"
require_tools Xvfb openbox xprop xwininfo xdotool import dbus-daemon dbus-send setpriv awk od
fail() {
  echo "FAIL: $*"
  for log in velmora.log calls.log landings flushes; do
    [ -s "$work/$log" ] && { echo "--- $log"; cat "$work/$log"; }
  done
  exit 1
}

delay_ms=3000     # each flush of the slow disk
bound=0.5         # the longest a ping may wait for its answer, in seconds
interval_ms=100   # between two pings

# This machine's clock against the boot time: whatever the test does, the
# difference must not change.
clock_gap() {
  local up
  read -r up _ </proc/uptime
  awk -v now="$(date +%s.%N)" -v up="$up" 'BEGIN { printf "%.3f\n", now - up }'
}
gap_before=$(clock_gap)

# Nothing the program does may set the clock: no capability in any set.
confined=(setpriv --inh-caps=-all --bounding-set=-all --no-new-privs --)
caps=$("${confined[@]}" grep '^Cap' /proc/self/status)
[ "$(grep -c . <<<"$caps")" -eq 5 ] || fail "the capability sets cannot be read: $caps"
while read -r name value; do
  [ "$((16#$value))" -eq 0 ] || fail "the program would keep $name $value"
done <<<"$caps"

private_home
record=$XDG_STATE_HOME/velmora/slip.record

dbus-daemon --config-file="$bus_config" --print-address=3 --nofork 3>"$work/bus" &
track $!
wait_for 10 test -s "$work/bus" || true
bus=$(head -n 1 "$work/bus")
[ -n "$bus" ] || fail "dbus-daemon did not start"
# The virtual clock: the offset from this machine's clock, in nanoseconds.
head -c 8 /dev/zero >"$work/virtual-clock"
"$fake_timedated" --address "$bus" --log "$work/calls.log" --ntp --idle-exit-ms 600000 \
  --virtual-clock "$work/virtual-clock" --landings "$work/landings" &
track $!
on_bus() {
  dbus-send --bus="$bus" --print-reply --dest=org.freedesktop.DBus / \
    org.freedesktop.DBus.NameHasOwner string:org.freedesktop.timedate1 2>/dev/null |
    grep -q 'boolean true'
}
wait_for 30 on_bus || fail "the fake time service did not appear on the bus"

start_xvfb 800x600
start_openbox "$work/openbox.log"

DBUS_SYSTEM_BUS_ADDRESS=$bus \
  LD_PRELOAD="$clock_shim $slow_fsync" VELMORA_VIRTUAL_CLOCK="$work/virtual-clock" \
  VELMORA_FSYNC_DELAY_MS=$delay_ms VELMORA_FSYNC_LOG="$work/flushes" VELMORA_FSYNC_LOG_TIMES=1 \
  "${confined[@]}" "$velmora" 2>"$work/velmora.log" &
app_pid=$!
track "$app_pid"

window=$(pinging_window 60)
[ -n "$window" ] || fail "no window offers _NET_WM_PING"
for lib in "$clock_shim" "$slow_fsync"; do
  grep -qF "$lib" "/proc/$app_pid/maps" || fail "$lib is not loaded into the program"
done

# Where the client area lies, found in a screenshot from the DESTINATION
# row's colons.
locate() {
  import -window root "$work/shot.png"
  "$read_rows" --locate "$work/shot.png" >"$work/where" 2>/dev/null || return 1
  read -r cx cy <"$work/where"
}
wait_for 60 locate || fail "no Velmora window on the screen"
click() { xdotool mousemove "$((cx + $1))" "$((cy + $2))" click 1; sleep 0.3; }
key() {
  local d=$1 col row
  if [ "$d" -eq 0 ]; then click 512 300; return; fi
  col=$(((d - 1) % 3)) row=$((2 - (d - 1) / 3))
  click $((500 + 24 * col)) $((228 + 24 * row))
}
read_screen() {
  import -window root "$work/shot.png"
  "$read_rows" "$work/shot.png" "$cx" "$cy" >"$work/rows"
  { read -r row0; read -r row1; read -r row2; } <"$work/rows"
}
alive() { kill -0 "$app_pid" 2>/dev/null || fail "the program has ended"; }
# How many lines of the file match, 0 without the file.
count() { cat "$2" 2>/dev/null | grep -c "$1" || true; }
# No flush begun and not ended.
disk_quiet() { [ "$(count '^begin' "$work/flushes")" = "$(count '^end' "$work/flushes")" ]; }

# The pings begin before Start and go on until Back has ended.
"$ping_series" "$window" "$interval_ms" "$work/pings" >"$work/ping-summary" &
pinger=$!
track "$pinger"

# Demo mode off (File > Demo mode), 4 July 1990, Start.
X=$(xwininfo -id "$window" | sed -n 's/.*Absolute upper-left X: *//p')
Y=$(xwininfo -id "$window" | sed -n 's/.*Absolute upper-left Y: *//p')
xdotool mousemove "$((X + 15))" "$((Y + 10))" click 1
sleep 0.5
xdotool key d
sleep 0.5
for d in 0 7 0 4 1 9 9 0; do key "$d"; done
click 348 292

# The time slip is over once the record says slipped and the disk is quiet.
slipped() { alive; grep -qx 'phase=slipped' "$record" 2>/dev/null && disk_quiet; }
wait_for 120 slipped || fail "the time slip did not end with the record of a slip"
sleep 1  # the errand's answer reaches the window after the flush
slip_flushes=$(count '^end' "$work/flushes")
[ "$slip_flushes" -ge 2 ] || fail "the record was flushed $slip_flushes times in the time slip"
[ "$(count . "$work/landings")" -eq 1 ] || fail "the service did not move the clock once"
read_screen
[[ "$row0" == JUL-0[45]-1990* ]] || fail "PRESENT TIME shows '$row0' after the time slip"

click 436 292  # Back
back_done() {
  alive
  [ ! -e "$record" ] && [ "$(count . "$work/landings")" -ge 2 ] && disk_quiet &&
    grep -q '^SetNTP true' "$work/calls.log"
}
wait_for 120 back_done || fail "Back did not end with the record removed and the sync on"
sleep 1
[ "$(count '^end' "$work/flushes")" -gt "$slip_flushes" ] || fail "Back flushed nothing"
kill -TERM "$pinger"
wait "$pinger" || fail "the ping helper failed: $(cat "$work/ping-summary")"
alive

# The slip did happen: 4 July 1990 and back, each once, on the virtual clock.
mapfile -t landed <"$work/landings"
[ "${#landed[@]}" -eq 2 ] || fail "the clock was moved ${#landed[@]} times"
# The hour, minute and second were not keyed: they are the present's.
out=$((landed[0] / 1000000 - $(date -u -d 1990-07-04 +%s)))
[ "$out" -ge 0 ] && [ "$out" -lt $((86400 + 600)) ] || fail "the time slip landed at ${landed[0]} us"
offset_ns=$(od -An -t d8 "$work/virtual-clock" | tr -d ' ')
[ "${offset_ns#-}" -lt 1000000000 ] || fail "after Back the virtual clock is $offset_ns ns away"
[ "$(count '^SetTime .* -> ok$' "$work/calls.log")" -eq 2 ] || fail "not two settings"

# Every ping answered within the bound; pings went out while each flush waited.
awk -v bound="$bound" -v pid="$app_pid" '
  FNR == NR {  # the flushes: "begin|end TID TIME"
    if ($1 == "begin") { open_at[$2] = $3; next }
    n++; from[n] = open_at[$2]; to[n] = $3; tid[n] = $2; next
  }
  {  # the pings: "SENT ANSWERED|-"
    pings++
    if ($2 == "-") { lost++; print "ping sent at " $1 " never answered"; next }
    latency = $2 - $1
    if (latency > slowest) slowest = latency
    if (latency > bound) { late++; printf "ping sent at %s answered after %.3f s\n", $1, latency }
    for (i = 1; i <= n; i++) if ($1 >= from[i] && $1 <= to[i]) {
      during[i]++
      if (latency > worst[i]) worst[i] = latency
    }
  }
  END {
    for (i = 1; i <= n; i++) {
      printf "flush %d on %s thread, %.3f s: %d pings sent meanwhile, the slowest answered in %.3f s\n",
        i, tid[i] == pid ? "the window'"'"'s" : "another", to[i] - from[i], during[i], worst[i]
      if (during[i] == 0) bare++
    }
    printf "%d pings, %d lost, %d later than %s s, the slowest in %.3f s; %d flushes\n",
      pings, lost, late, bound, slowest, n
    if (bare > 0) { print "a flush passed without a ping"; exit 1 }
    if (pings == 0 || lost > 0 || late > 0) exit 1
  }' "$work/flushes" "$work/pings" >"$work/verdict" || fail "$(cat "$work/verdict")"
cat "$work/verdict"

gap_after=$(clock_gap)
awk -v a="$gap_before" -v b="$gap_after" 'BEGIN { d = b - a; exit !(d < 1 && d > -1) }' ||
  fail "THIS MACHINE'S CLOCK MOVED: its gap to the boot time went from $gap_before to $gap_after"
echo "1 passed, 0 failed"
