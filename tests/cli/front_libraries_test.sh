#!/usr/bin/env bash
# `velmora`, the program people start, loads no Qt at all: the window's
# start would pay for it before the window's own program loads its own.
# The terminal's library it loads for a command brings QtCore and QtDBus
# but no library of the window's: every one of those costs the dynamic
# loader and page faults at each `velmora slip`. The whole set the loader
# would map is checked, not only the direct NEEDED entries, so that a GUI
# library that comes in through another one counts too. The window's
# program must load them, which shows the names below match.
# Usage: front_libraries_test.sh FRONT TERMINAL_LIBRARY WINDOW
set -euo pipefail
front=$1 terminal=$2 window=$3

command -v ldd >/dev/null || { echo "SKIP: ldd not installed"; exit 77; }

# The window's libraries: the toolkit's GUI, X, fonts, sound.
gui='lib(Qt6(Gui|Widgets|XcbQpa|OpenGL)|xcb|X11|xkbcommon|fontconfig|freetype|harfbuzz|asound|sndfile|FLAC|mp3lame|vorbis|opus|EGL|GL)[.-]'

libraries() { ldd "$1" | awk '{ print $1 }'; }

failures=0
if stray=$(libraries "$front" | grep -E '^libQt6'); then
    echo "FAIL: $front loads Qt:" $stray
    failures=$((failures + 1))
fi
loaded=$(libraries "$terminal")
for needed in libQt6Core.so libQt6DBus.so; do
    grep -q "^$needed" <<<"$loaded" || {
        echo "FAIL: $terminal does not load $needed: is it the terminal's library?"
        failures=$((failures + 1))
    }
done
if stray=$(grep -E "^$gui" <<<"$loaded"); then
    echo "FAIL: $terminal loads the window's libraries:" $stray
    failures=$((failures + 1))
fi
for needed in libQt6Widgets.so libQt6Gui.so libasound.so libsndfile.so libxcb.so; do
    libraries "$window" | grep -E "^$gui" | grep -q "^$needed" || {
        echo "FAIL: $window does not load $needed, so the check above proves nothing"
        failures=$((failures + 1))
    }
done
[ "$failures" -eq 0 ] || exit 1
echo "velmora loads $(libraries "$front" | wc -l) libraries, none of Qt's;" \
    "its commands $(wc -l <<<"$loaded"), none of the window's"
