#!/usr/bin/env bash
# The folders are layers, and the includes keep them: display/ is the LED
# device and sees only itself; core/ is the logic and the interfaces it
# needs, and sees the display; platform/ implements core's interfaces; cli/
# is the terminal's front and sees those three; ui/ is the window and the
# wiring and may see everything. The logic and the
# device, apart from the one row widget, know nothing of Qt, and cli/ knows
# only QtCore.
# Usage: include_rule_test.sh SOURCE_DIR [QTCORE_INCLUDE_DIR]
set -euo pipefail
cd "$1"
qtcore_dir=${2:-}

allowed() {
    case $1 in
    display) echo "display" ;;
    core) echo "core display" ;;
    platform) echo "platform core display" ;;
    cli) echo "cli platform core display" ;;
    ui) echo "ui cli platform core display" ;;
    esac
}

# Files of the Qt layer inside the otherwise Qt-free folders: the row
# widget and what assistive technology is told of it.
qt_allowed=" display/led_row_widget.h display/led_row_widget.cpp display/led_row_accessible.h display/led_row_accessible.cpp "

failures=0
for folder in display core platform cli ui; do
    ok=" $(allowed "$folder") "
    while IFS= read -r -d '' file; do
        while IFS= read -r line; do
            target=$(sed -E 's/^#include "([^/"]+)\/.*/\1/' <<<"$line")
            if [[ $ok != *" $target "* ]]; then
                echo "$file includes ${line#\#include } from $target/, which $folder/ may not see"
                failures=$((failures + 1))
            fi
        done < <(grep -E '^#include "[^"]+/' "$file" || true)
        if [[ $folder == core || $folder == display ]] && [[ $qt_allowed != *" $file "* ]]; then
            if grep -qE '^#include <Q' "$file"; then
                echo "$file includes Qt, but $folder/ is plain C++"
                failures=$((failures + 1))
            fi
        fi
        if [[ $folder == cli && -n $qtcore_dir ]]; then
            while IFS= read -r header; do
                if [ ! -e "$qtcore_dir/${header#QtCore/}" ]; then
                    echo "$file includes <$header>, but cli/ uses QtCore only"
                    failures=$((failures + 1))
                fi
            done < <(sed -nE 's/^#include <(Q[^>]*)>.*/\1/p' "$file")
        fi
    done < <(find "$folder" \( -name '*.h' -o -name '*.cpp' \) -print0 | sort -z)
done

if [ "$failures" -ne 0 ]; then
    echo "$failures include(s) break the folder rule" >&2
    exit 1
fi
echo "every include keeps the folder rule"
