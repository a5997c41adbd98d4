#!/usr/bin/env bash
# The manual page is well-formed: groff and man render it without a single
# warning, and lexgrog finds the NAME line that whatis and apropos index.
# Usage: man_page_test.sh SOURCE_DIR
set -euo pipefail
page=$1/docs/velmora.1
for tool in groff man lexgrog; do
    command -v "$tool" >/dev/null || { echo "SKIP: $tool not installed"; exit 77; }
done

failed=0
warnings=$(groff -man -Tutf8 -ww -z "$page" 2>&1)
[ -z "$warnings" ] || { echo "FAIL: groff warns: $warnings" >&2; failed=1; }
warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings=w -l "$page" 2>&1 >/dev/null)
[ -z "$warnings" ] || { echo "FAIL: man warns: $warnings" >&2; failed=1; }
whatis=$(lexgrog "$page") || { echo "FAIL: lexgrog finds no NAME line" >&2; failed=1; }
[[ $whatis == *'"velmora - '* ]] || { echo "FAIL: the NAME line reads: $whatis" >&2; failed=1; }
[ "$failed" -eq 0 ] || exit 1
echo "$whatis"
