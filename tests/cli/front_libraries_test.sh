#!/usr/bin/env bash
# `velmora`, the program a terminal starts, loads QtCore and QtDBus but no
# library of the window's: every one of those costs the dynamic loader and
# page faults at each start of `velmora slip`. The whole set the loader
# would map is checked, not only the direct NEEDED entries, so that a GUI
# library that comes in through another one counts too. The window's
# program beside it must load them, which shows the names below match.
# Usage: front_libraries_test.sh FRONT WINDOW
set -euo pipefail
front=$1 window=$2

command -v ldd >/dev/null || { echo "SKIP: ldd not installed"; exit 77; }

# The window's libraries: the toolkit's GUI, X, fonts, sound.
gui='lib(Qt6(Gui|Widgets|XcbQpa|OpenGL)|xcb|X11|xkbcommon|fontconfig|freetype|harfbuzz|asound|sndfile|FLAC|mp3lame|vorbis|opus|EGL|GL)[.-]'

libraries() { ldd "$1" | awk '{ print $1 }'; }

failures=0
loaded=$(libraries "$front")
for needed in libQt6Core.so libQt6DBus.so; do
    grep -q "^$needed" <<<"$loaded" || {
        echo "FAIL: $front does not load $needed: is it the program people start?"
        failures=$((failures + 1))
    }
done
if stray=$(grep -E "^$gui" <<<"$loaded"); then
    echo "FAIL: $front loads the window's libraries:" $stray
    failures=$((failures + 1))
fi
for needed in libQt6Widgets.so libQt6Gui.so libasound.so libsndfile.so libxcb.so; do
    libraries "$window" | grep -E "^$gui" | grep -q "^$needed" || {
        echo "FAIL: $window does not load $needed, so the check above proves nothing"
        failures=$((failures + 1))
    }
done
[ "$failures" -eq 0 ] || exit 1
echo "velmora loads $(wc -l <<<"$loaded") libraries, none of the window's"
