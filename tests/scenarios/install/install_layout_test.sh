#!/usr/bin/env bash
# A scratch `cmake --install` with DESTDIR puts the program, its sounds and
# its help file together in /usr/lib/velmora, links /usr/bin/velmora to it
# relatively, and adds the desktop entry, icons, AppStream metadata, the
# manual page and the bash completion.
set -euo pipefail
build=$1 source=$2
. "$source/tests/scenarios/install/layout.sh"

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

DESTDIR=$scratch/root cmake --install "$build" --prefix /usr >"$scratch/install.log" ||
    { cat "$scratch/install.log" >&2; exit 1; }
check_layout "$scratch/root" /usr
echo "installed layout is complete"
