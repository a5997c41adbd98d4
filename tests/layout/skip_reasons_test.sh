#!/usr/bin/env bash
# Every skip says why: each GTEST_SKIP() streams a reason (on its line or
# the next), and each script that skips (exit 77) prints a "SKIP: ..."
# line with it or just before, so that ./test can list every skip with its
# reason.
# Usage: skip_reasons_test.sh SOURCE_DIR
set -euo pipefail
cd "$1"
mapfile -t sources < <(git ls-files 'tests/*.cpp' 'tests/*.h' 2>/dev/null \
  || find tests \( -name '*.cpp' -o -name '*.h' \))
mapfile -t scripts < <(git ls-files 'tests/*.sh' 2>/dev/null || find tests -name '*.sh')
unsaid=$(awk '
  pending { if ($0 !~ /^[[:space:]]*<</) print place; pending = 0 }
  /GTEST_SKIP\(\)/ {
    rest = substr($0, index($0, "GTEST_SKIP()") + 12)
    place = FILENAME ":" FNR
    if (rest ~ /^[[:space:]]*$/) pending = 1
    else if (rest !~ /^[[:space:]]*<</) print place
  }
' "${sources[@]}")
# The reason on the line of the exit, or on one of the three before it.
unsaid_by_scripts=$(awk '
  FNR == 1 { delete recent }
  /exit[ ]77/ && $0 !~ /^[[:space:]]*#/ {
    said = index($0, "SKIP: ") > 0
    for (i = 1; i <= 3; i++) said = said || index(recent[FNR - i], "SKIP: ") > 0
    if (!said) print FILENAME ":" FNR
  }
  { recent[FNR] = $0 }
' "${scripts[@]}")
if [ -n "$unsaid$unsaid_by_scripts" ]; then
  echo "skips without a reason:"
  printf '%s\n' $unsaid "$unsaid_by_scripts" | sed '/^$/d'
  exit 1
fi
echo "${#sources[@]} sources and ${#scripts[@]} scripts give a reason with every skip"
