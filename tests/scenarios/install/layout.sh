# Sourced by the install tests: checks an installed tree and reports every
# missing or wrong piece before failing.
#
# check_layout ROOT PREFIX: the tree installed under ROOT (a DESTDIR or an
# unpacked package) for the prefix PREFIX (/usr).

app_id=${VELMORA_APP_ID:?the install tests take the desktop id from CMake}
layout_errors=0

layout_fail() {
    echo "FAIL: $*" >&2
    layout_errors=$((layout_errors + 1))
}

check_layout() {
    local root=$1 prefix=$2
    local top=$root$prefix
    local private=$top/lib/velmora

    # The program people start, the window's program beside it, which the
    # first becomes to open the window, and the terminal's commands, which
    # it loads.
    local program
    for program in velmora velmora-window; do
        [ -x "$private/$program" ] && [ ! -L "$private/$program" ] ||
            layout_fail "$private/$program is not an executable file"
    done
    [ -f "$private/libvelmora-terminal.so" ] && [ ! -L "$private/libvelmora-terminal.so" ] ||
        layout_fail "$private/libvelmora-terminal.so is not a file"
    local name
    for name in PIPO.WAV PIRORIRO.WAV THUNDER.WAV CHM.WAV VELMORA.HLP; do
        [ -s "$private/$name" ] || layout_fail "$private/$name is missing or empty"
    done

    local link=$top/bin/velmora target
    if [ ! -L "$link" ]; then
        layout_fail "$link is not a symlink"
    else
        target=$(readlink "$link")
        [ "$target" = ../lib/velmora/velmora ] ||
            layout_fail "$link points to '$target', not to ../lib/velmora/velmora"
        [ "$(readlink -f "$link")" = "$(readlink -f "$private/velmora")" ] ||
            layout_fail "$link does not resolve to $private/velmora"
    fi

    [ -s "$top/share/applications/$app_id.desktop" ] || layout_fail "desktop entry missing"
    [ -s "$top/share/metainfo/$app_id.metainfo.xml" ] || layout_fail "AppStream metainfo missing"
    local size
    for size in 32 48 128 256; do
        local png=$top/share/icons/hicolor/${size}x${size}/apps/$app_id.png
        if [ ! -s "$png" ]; then
            layout_fail "$png missing"
        elif command -v file >/dev/null 2>&1; then
            file -b "$png" | grep -q "PNG image data, $size x $size" ||
                layout_fail "$png is not a $size x $size PNG: $(file -b "$png")"
        fi
    done
    [ -s "$top/share/icons/hicolor/scalable/apps/$app_id.svg" ] || layout_fail "scalable icon missing"

    # The manual page, compressed as gzip -9n does (no file name, no time
    # stamp: the same bytes at every build); tests/data checks its text.
    local man=$top/share/man/man1/velmora.1.gz
    if [ ! -s "$man" ]; then
        layout_fail "$man missing"
    elif ! gzip -t "$man" 2>/dev/null; then
        layout_fail "$man is not gzip data"
    else
        # Bytes 3 to 7 of a gzip header: the flags (a name is one) and the time stamp.
        [ "$(od -An -tx1 -j3 -N5 "$man" | tr -d ' \n')" = 0000000000 ] ||
            layout_fail "$man keeps a file name or a time stamp (not gzip -n)"
        if [ -n "${source:-}" ] && ! zcat "$man" | cmp -s - "$source/docs/velmora.1"; then
            layout_fail "$man is not docs/velmora.1"
        fi
    fi
    # The login's way back: /etc/xdg/autostart for /usr, else under the prefix.
    local autostart=$top/etc/xdg/autostart/$app_id.AfterLogin.desktop
    [ "$prefix" = /usr ] && autostart=$root/etc/xdg/autostart/$app_id.AfterLogin.desktop
    if [ ! -s "$autostart" ]; then
        layout_fail "$autostart missing"
    else
        grep -qxF "Exec=velmora back --after-login" "$autostart" ||
            layout_fail "$autostart does not run velmora back --after-login"
        grep -qxF "NoDisplay=true" "$autostart" || layout_fail "$autostart shows in the menu"
    fi
    local completion=$top/share/bash-completion/completions/velmora
    if [ ! -s "$completion" ] || ! bash -n "$completion"; then
        layout_fail "$completion is missing or not bash"
    fi

    # The GUI binary must never carry a file capability such as cap_sys_time.
    if command -v getcap >/dev/null 2>&1; then
        local caps
        caps=$(getcap -r "$root" 2>/dev/null)
        [ -z "$caps" ] || layout_fail "file capabilities found: $caps"
    fi

    return $((layout_errors > 0))
}
