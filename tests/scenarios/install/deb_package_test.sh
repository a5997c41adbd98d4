#!/usr/bin/env bash
# `cpack -G DEB` builds a package that unpacks to the installed layout under
# /usr, depends on the Qt, libsndfile and ALSA libraries through
# dpkg-shlibdeps, and has no maintainer script that gives the program a file
# capability.
set -euo pipefail
build=$1 source=$2
. "$source/tests/scenarios/install/layout.sh"

for tool in cpack dpkg-deb dpkg-shlibdeps; do
    command -v "$tool" >/dev/null || { echo "SKIP: $tool not installed"; exit 77; }
done

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

(cd "$build" && cpack -G DEB -B "$scratch/out") >"$scratch/cpack.log" 2>&1 ||
    { cat "$scratch/cpack.log" >&2; exit 1; }
shopt -s nullglob
debs=("$scratch"/out/velmora_*.deb)
[ ${#debs[@]} -eq 1 ] || { echo "FAIL: expected one velmora .deb, found: ${debs[*]}" >&2; exit 1; }
deb=${debs[0]}

dpkg-deb -x "$deb" "$scratch/root"
check_layout "$scratch/root" /usr

depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
for library in libqt6core6 libqt6widgets6 libqt6dbus6 libsndfile1 libasound2; do
    [[ ", $depends" == *", $library"* ]] || layout_fail "Depends does not name $library"
done
[ "$(dpkg-deb -f "$deb" Recommends)" = sound-theme-freedesktop ] ||
    layout_fail "Recommends is not sound-theme-freedesktop"
for field in Maintainer Section Description; do
    [ -n "$(dpkg-deb -f "$deb" "$field")" ] || layout_fail "no $field field"
done

dpkg-deb -e "$deb" "$scratch/control"
for script in preinst postinst prerm postrm; do
    if [ -e "$scratch/control/$script" ] && grep -Eq 'setcap|cap_sys_time' "$scratch/control/$script"; then
        layout_fail "$script gives a file capability"
    fi
done

[ "$layout_errors" -eq 0 ] || exit 1
echo "package $(basename "$deb") is complete"
