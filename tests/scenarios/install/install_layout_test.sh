#!/usr/bin/env bash
# A scratch `cmake --install` with DESTDIR puts the program, its sounds and
# its help file together in /usr/lib/velmora, links /usr/bin/velmora to it
# relatively, and adds the desktop entry, icons, AppStream metadata, the
# manual page, the bash completion and the login's autostart entry; under
# another prefix, all of it goes there.
set -euo pipefail
build=$1 source=$2
. "$source/tests/scenarios/install/layout.sh"

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

DESTDIR=$scratch/root cmake --install "$build" --prefix /usr >"$scratch/install.log" ||
    { cat "$scratch/install.log" >&2; exit 1; }
check_layout "$scratch/root" /usr

# Under another prefix everything follows it, the autostart entry too.
DESTDIR=$scratch/opt cmake --install "$build" --prefix /opt/velmora >"$scratch/install.log" ||
    { cat "$scratch/install.log" >&2; exit 1; }
check_layout "$scratch/opt" /opt/velmora
[ ! -e "$scratch/opt/etc" ] || layout_fail "an install under /opt/velmora wrote $scratch/opt/etc"
[ "$layout_errors" -eq 0 ] || exit 1
echo "installed layout is complete"
