# Sourced by the end-to-end scripts: what each needs before it can drive
# the real program as a person would. A work directory that goes at exit
# with every program started in the background (the last started stopped
# first), a home of its own whose sound goes to a file and never to a sound
# card, a virtual X display and a window manager. It never touches the
# computer's clock.

# Skips the test (exit code 77) when a tool it needs is not installed.
require_tools() {
  local tool
  for tool; do
    command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit 77; }
  done
}

work=$(mktemp -d)
started=()
# Stopped at exit: a program just started in the background.
track() { started+=("$1"); }
stop_all() {
  set +e  # a program that has already ended must not stop the cleaning up
  local i
  for ((i = ${#started[@]} - 1; i >= 0; i--)); do kill "${started[i]}" 2>/dev/null; done
  wait 2>/dev/null
  rm -rf "$work"
}
trap stop_all EXIT

# Waits until the command succeeds: up to $1 seconds, however slow the machine.
wait_for() {
  local seconds=$1
  shift
  local deadline=$((SECONDS + seconds))
  until "$@"; do
    [ "$SECONDS" -lt "$deadline" ] || return 1
    sleep 0.2
  done
}

# A home of our own, in UTC; ALSA's default device writes to $work/sound.raw.
private_home() {
  export HOME="$work/home" XDG_RUNTIME_DIR="$work/run" XDG_STATE_HOME="$work/state" TZ=UTC
  # Travellers' markers apart from the machine's and from other tests'.
  export VELMORA_TRAVELLERS_DIR="$work/travellers"
  mkdir -p -m 1777 "$VELMORA_TRAVELLERS_DIR"
  mkdir -p "$HOME" && mkdir -m 700 "$XDG_RUNTIME_DIR"
  cat > "$HOME/.asoundrc" <<ASOUND
pcm.!default { type file slave.pcm "null" file "$work/sound.raw" format "raw" }
ASOUND
}

# A virtual X display of the size $1 (WIDTHxHEIGHT), on a number of its own
# choosing; DISPLAY names it afterwards.
start_xvfb() {
  Xvfb -displayfd 5 -screen 0 "${1}x24" -nolisten tcp 5>"$work/display" 2>/dev/null &
  track $!
  wait_for 30 test -s "$work/display" || { echo "FAIL: Xvfb did not start"; exit 1; }
  export DISPLAY=":$(cat "$work/display")"
  unset WAYLAND_DISPLAY
}

wm_named() { xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; }

# openbox on the display, its output to $1; wm_pid is its process. It has
# taken the display once it names itself on the root window.
start_openbox() {
  openbox --sm-disable >"$1" 2>&1 &
  wm_pid=$!
  track "$wm_pid"
  wait_for 30 wm_named || { echo "FAIL: openbox did not start"; exit 1; }
}

# The program's own window, once it shows within $1 seconds: under a window
# manager more than one window may match the name, and the program's is the
# one that offers _NET_WM_PING, as the manager sees it. Prints its id, or
# nothing.
pinging_window() {
  local id
  timeout "$1" xdotool search --sync --onlyvisible --name '^Velmora$' >"$work/windows" || return 0
  while read -r id; do
    if xprop -id "$id" WM_PROTOCOLS | grep -q _NET_WM_PING; then
      echo "$id"
      return 0
    fi
  done <"$work/windows"
}
