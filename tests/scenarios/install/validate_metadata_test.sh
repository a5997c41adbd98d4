#!/usr/bin/env bash
# The desktop entry, the login's autostart entry and the AppStream metadata
# pass their validators.
# Usage: validate_metadata_test.sh BUILD SOURCE desktop|autostart|metainfo
set -euo pipefail
build=$1 source=$2 what=$3
app_id=${VELMORA_APP_ID:?the install tests take the desktop id from CMake}

case $what in
desktop)
    command -v desktop-file-validate >/dev/null || { echo "SKIP: desktop-file-validate not installed"; exit 77; }
    entry=$build/applications/$app_id.desktop
    desktop-file-validate "$entry"
    # The fields the desktop relies on to show and start the program.
    for line in "Name=Velmora" "Exec=velmora" "Icon=$app_id" "Type=Application" \
                "Terminal=false" "Categories=Utility;Clock;"; do
        grep -qxF "$line" "$entry" || { echo "FAIL: $entry lacks '$line'" >&2; exit 1; }
    done
    grep -q '^Comment=.' "$entry" || { echo "FAIL: $entry has no Comment" >&2; exit 1; }
    ;;
autostart)
    command -v desktop-file-validate >/dev/null || { echo "SKIP: desktop-file-validate not installed"; exit 77; }
    entry=$build/autostart/$app_id.AfterLogin.desktop
    desktop-file-validate "$entry"
    # Run at every login, out of the menu, with nothing to show but the window's question.
    for line in "Exec=velmora back --after-login" "Type=Application" "Terminal=false" \
                "NoDisplay=true"; do
        grep -qxF "$line" "$entry" || { echo "FAIL: $entry lacks '$line'" >&2; exit 1; }
    done
    ;;
metainfo)
    command -v appstreamcli >/dev/null || { echo "SKIP: appstreamcli not installed"; exit 77; }
    appstreamcli validate --no-net "$build/metainfo/$app_id.metainfo.xml"
    ;;
*)
    echo "unknown check: $what" >&2
    exit 2
    ;;
esac
