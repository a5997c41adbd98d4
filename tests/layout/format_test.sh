#!/usr/bin/env bash
# Every C and C++ file of the project is as .clang-format lays it out
# (hand-aligned tables are fenced off with "clang-format off").
# Usage: format_test.sh SOURCE_DIR
set -euo pipefail
cd "$1"
command -v clang-format >/dev/null || { echo "SKIP: clang-format is not installed"; exit 77; }
mapfile -t files < <(git ls-files '*.h' '*.cpp' '*.c' 2>/dev/null || find . \( -name '*.h' -o -name '*.cpp' -o -name '*.c' \) -not -path './build*')
if ! clang-format --dry-run --Werror "${files[@]}"; then
    echo "run: clang-format -i on the files above" >&2
    exit 1
fi
echo "${#files[@]} files laid out as .clang-format says"
