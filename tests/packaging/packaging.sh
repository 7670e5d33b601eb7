#!/usr/bin/env bash
# The install rules and the packages, checked as a user meets them:
#
#   packaging.sh layout     SOURCE BUILD   a DESTDIR install lays out exactly the expected files
#   packaging.sh menu-entry SOURCE BUILD   the launcher's menu entry script, written into a
#                                          scratch HOME for awkward game folders: valid, and
#                                          GLib starts the launcher in its folder from it
#   packaging.sh deb        SOURCE BUILD   the kit's .deb: lintian finds no error, it installs
#                                          into a scratch root and its programs answer there
#   packaging.sh windows    SOURCE WIN32   the Windows zip: its files, i686 programs, the
#                                          project's version in their version resources
#   packaging.sh icons      SOURCE         the icon's PNGs are the program's icon, at each size
set -euo pipefail

what=$1
source_dir=$2
build=${3:-}
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
skip() { echo "SKIP: $*"; exit 77; }
finish() {
    if ((failures)); then echo "packaging $what: $failures failure(s)"; exit 1; fi
    echo "packaging $what: passed"
}

version=$(sed -n 's/^project(tarnis_launcher VERSION \([0-9.]*\).*/\1/p' "$source_dir/CMakeLists.txt")
[[ -n $version ]] || { echo "no project version in $source_dir/CMakeLists.txt"; exit 1; }
sizes=(16 22 24 32 48 64 128 256)

# Every file and link below $1, as sorted relative paths.
listing() { (cd "$1" && find . -mindepth 1 \( -type f -o -type l \) -printf '%P\n' | LC_ALL=C sort); }

# compare_listing NAME ACTUAL-FOLDER EXPECTED-LINES...
compare_listing() {
    local name=$1 folder=$2
    shift 2
    local diff
    if ! diff=$(diff <(printf '%s\n' "$@" | LC_ALL=C sort) <(listing "$folder")); then
        fail "$name: the installed files differ from the expected ones (< expected, > installed):"
        echo "$diff"
    fi
}

# The width and height of a PNG file, from its header.
png_size() { python3 -c 'import struct, sys
d = open(sys.argv[1], "rb").read(24)
assert d[:8] == b"\x89PNG\r\n\x1a\n", "not a PNG"
print("%dx%d" % struct.unpack(">II", d[16:24]))' "$1"; }

# The files of the launcher for a game folder, as installed there.
launcher_files() {
    echo tarnis-launcher
    for f in install-menu-entry.sh tarnis-launcher.desktop.in LICENSE THIRD-PARTY.md; do echo "tarnis-linux/$f"; done
    [[ -f $source_dir/docs/linux.md ]] && echo tarnis-linux/linux.md
    for s in "${sizes[@]}"; do echo "tarnis-linux/icons/hicolor/${s}x${s}/apps/tarnis-launcher.png"; done
}

case $what in
layout)
    # A plain install is the kit alone, in the system's layout.
    DESTDIR=$scratch/kit cmake --install "$build" --prefix /usr >/dev/null
    kit=(usr/bin/tarnis-skin usr/bin/tlktool
         usr/share/man/man1/tarnis-skin.1.gz usr/share/man/man1/tlktool.1.gz
         usr/share/bash-completion/completions/tarnis-skin usr/share/bash-completion/completions/tlktool
         usr/share/doc/tarnis-skin/copyright usr/share/doc/tarnis-skin/changelog.gz
         usr/share/doc/tarnis-skin/THIRD-PARTY.md)
    [[ -f $source_dir/docs/skin-format.md ]] && kit+=(usr/share/doc/tarnis-skin/skin-format.md)
    compare_listing "the kit" "$scratch/kit" "${kit[@]}"
    for f in usr/bin/tarnis-skin usr/bin/tlktool; do
        [[ -x $scratch/kit/$f ]] || fail "$f is not executable"
    done
    for page in tarnis-skin tlktool; do
        gz=$scratch/kit/usr/share/man/man1/$page.1.gz
        gzip -t "$gz" || fail "$page.1.gz is not gzip"
        # No name and no time in the header (gzip -n), so a rebuild is the same file.
        [[ $(od -An -tx1 -j4 -N4 "$gz" | tr -d ' ') == 00000000 ]] || fail "$page.1.gz has a time stamp"
        zcat "$gz" | grep -q "^\.TH .*\"$page $version\"" || fail "$page.1 does not carry the version $version"
        if command -v man >/dev/null; then
            out=$(MANWIDTH=80 man --warnings -l "$gz" 2>&1 >/dev/null) || true
            [[ -z $out ]] || fail "$page.1 gives warnings when formatted: $out"
        fi
    done
    grep -q "^Copyright: .*The Tarnis Launcher developers" "$scratch/kit/usr/share/doc/tarnis-skin/copyright" ||
        fail "the copyright file names no copyright holder"
    bash -n "$scratch/kit/usr/share/bash-completion/completions/tarnis-skin" || fail "the completion is not bash"

    # The launcher for a game folder: asked for by its component, into the folder.
    cmake --install "$build" --component launcher --prefix "$scratch/game" >/dev/null
    mapfile -t expected < <(launcher_files)
    compare_listing "the launcher" "$scratch/game" "${expected[@]}"
    [[ -x $scratch/game/tarnis-launcher && -x $scratch/game/tarnis-linux/install-menu-entry.sh ]] ||
        fail "the launcher or its menu entry script is not executable"
    for s in "${sizes[@]}"; do
        got=$(png_size "$scratch/game/tarnis-linux/icons/hicolor/${s}x${s}/apps/tarnis-launcher.png")
        [[ $got == "${s}x${s}" ]] || fail "the ${s}x${s} icon is $got"
    done
    finish
    ;;

menu-entry)
    command -v desktop-file-validate >/dev/null || skip "no desktop-file-validate (desktop-file-utils)"
    cmake --install "$build" --component launcher --prefix "$scratch/bundle" >/dev/null
    script=$scratch/bundle/tarnis-linux/install-menu-entry.sh
    export HOME=$scratch/home
    unset XDG_DATA_HOME
    entry=$HOME/.local/share/applications/tarnis-launcher.desktop
    # A stand-in for the launcher that tells where and as what it was started.
    standin() {
        printf '#!/bin/sh\nprintf "%%s\\n" "$(pwd)" "$0" "$#" > "%s"\n' "$scratch/started" >"$1/tarnis-launcher"
        chmod +x "$1/tarnis-launcher"
    }

    # Folders a player may have: spaces, both quotes, the characters a shell
    # or a desktop entry takes as its own, a % that would be a field code, a
    # name that ends in a space, letters beyond ASCII.
    names=("Tarnis Gold Edition" "It's \"the\" game" '100% $HOME `id` \back; & | <x>' 'a%%b %u %f' 'trailing space ' 'Gry/Zażółć gęślą jaźń')
    have_gio=0
    command -v gio >/dev/null && have_gio=1
    ((have_gio)) || echo "SKIP: no gio (libglib2.0-bin): the entries are validated, not started"
    for name in "${names[@]}"; do
        game=$scratch/games/$name
        mkdir -p "$game"
        standin "$game"
        rm -f "$entry"
        if ! out=$("$script" -- "$game" 2>&1); then
            fail "[$name] the script failed: $out"
            continue
        fi
        [[ -f $entry ]] || { fail "[$name] no entry written"; continue; }
        out=$(desktop-file-validate "$entry" 2>&1) || fail "[$name] desktop-file-validate: $out"
        for key in 'StartupNotify=true' 'StartupWMClass=Tarnis' 'Icon=tarnis-launcher' 'Type=Application'; do
            grep -qx "$key" "$entry" || fail "[$name] the entry has no $key"
        done
        if ((have_gio)); then
            rm -f "$scratch/started"
            if ! out=$(timeout 20 gio launch "$entry" 2>&1); then
                fail "[$name] gio launch: $out"
                continue
            fi
            for _ in $(seq 100); do [[ -s $scratch/started ]] && break; sleep 0.05; done
            expected=$(printf '%s\n%s\n0' "$game" "$game/tarnis-launcher")
            [[ "$(cat "$scratch/started" 2>/dev/null)" == "$expected" ]] ||
                fail "[$name] started as: $(cat "$scratch/started" 2>/dev/null || echo nothing) (expected: $expected)"
        fi
    done
    for s in "${sizes[@]}"; do
        [[ -f $HOME/.local/share/icons/hicolor/${s}x${s}/apps/tarnis-launcher.png ]] || fail "no ${s}x${s} icon installed"
    done

    # XDG_DATA_HOME takes the place of ~/.local/share.
    XDG_DATA_HOME=$scratch/xdg "$script" "$scratch/games/Tarnis Gold Edition" >/dev/null ||
        fail "the script failed with XDG_DATA_HOME"
    [[ -f $scratch/xdg/applications/tarnis-launcher.desktop ]] || fail "no entry under XDG_DATA_HOME"

    # Without an argument: the game folder the bundle was unpacked into.
    mkdir -p "$scratch/unpacked"
    cp -r "$scratch/bundle/tarnis-linux" "$scratch/unpacked/"
    standin "$scratch/unpacked"
    rm -f "$entry"
    "$scratch/unpacked/tarnis-linux/install-menu-entry.sh" >/dev/null || fail "the script failed in the game folder"
    grep -qx "Path=$scratch/unpacked" "$entry" || fail "without an argument the entry is not for the folder above the script"

    # What it refuses: each leaves the entry as it was.
    cp "$entry" "$scratch/before"
    mkdir -p "$scratch/empty" "$scratch/games/line"$'\n'"break"
    standin "$scratch/games/line"$'\n'"break"
    refused() {  # refused EXIT-CODE TEXT ARGS...
        local code=$1 text=$2 rc=0
        shift 2
        out=$("$script" "$@" 2>&1) || rc=$?
        [[ $rc == "$code" ]] || fail "[$*] exit code $rc, not $code"
        [[ $out == *"$text"* ]] || fail "[$*] says \"$out\", not \"$text\""
        cmp -s "$entry" "$scratch/before" || fail "[$*] changed the entry"
    }
    refused 1 "no tarnis-launcher in" "$scratch/empty"
    refused 1 "is not a folder" "$scratch/nowhere"
    refused 1 "line break" "$scratch/games/line"$'\n'"break"
    refused 2 "unknown option --frobnicate" --frobnicate
    refused 2 "one game folder only" "$scratch/empty" "$scratch/unpacked"
    out=$("$script" --help 2>/dev/null) && [[ $out == usage:* ]] || fail "--help does not print the usage on stdout with exit 0"
    ls "$HOME/.local/share/applications" | grep -q '^\.tarnis-launcher' && fail "a temporary file was left behind"

    "$script" --remove >/dev/null || fail "--remove failed"
    [[ ! -e $entry ]] || fail "--remove left the entry"
    [[ -z $(find "$HOME/.local/share/icons" -name tarnis-launcher.png) ]] || fail "--remove left the icons"
    finish
    ;;

deb)
    command -v dpkg-deb >/dev/null || skip "no dpkg-deb"
    (cd "$scratch" && cpack --config "$build/CPackConfig.cmake" -G DEB -B "$scratch/out" >/dev/null)
    deb=$(ls "$scratch"/out/tarnis-skin_"$version"_*.deb)
    [[ $(dpkg-deb -f "$deb" Package) == tarnis-skin ]] || fail "the package is not called tarnis-skin"
    [[ $(dpkg-deb -f "$deb" Version) == "$version" ]] || fail "the package's version is not $version"
    dpkg-deb -f "$deb" Depends | grep -q libc6 || fail "the package names no dependency on libc6"
    if command -v lintian >/dev/null; then
        out=$(lintian --tag-display-limit 0 "$deb" 2>&1 | grep -v '^running with root privileges' || true)
        errors=$(grep '^E:' <<<"$out" || true)
        [[ -z $errors ]] || fail "lintian: $errors"
        [[ -z $out ]] || echo "lintian says (no error): $out"
    else
        echo "SKIP: no lintian: the package is not linted"
    fi

    # Installed with dpkg into a root of its own (its dependencies are the
    # system's, so they are not asked for there); where dpkg cannot run so,
    # unpacked as dpkg would.
    root=$scratch/root
    mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates"
    touch "$root/var/lib/dpkg/status" "$root/var/lib/dpkg/available"
    if dpkg --root="$root" --force-depends --force-not-root -i "$deb" >"$scratch/dpkg.log" 2>&1; then
        dpkg --root="$root" -L tarnis-skin | grep -qx /usr/bin/tarnis-skin || fail "dpkg does not list /usr/bin/tarnis-skin"
    else
        echo "dpkg could not install into a scratch root ($(tail -1 "$scratch/dpkg.log")): unpacked with dpkg-deb -x"
        dpkg-deb -x "$deb" "$root"
    fi
    skin=$root/usr/bin/tarnis-skin
    [[ -x $skin ]] || fail "no /usr/bin/tarnis-skin in the package"
    # Both programs of the package run there and say the project's version.
    for tool in tarnis-skin tlktool; do
        out=$("$root/usr/bin/$tool" --version) || fail "$tool --version from the package failed"
        [[ $out == "$tool $version" ]] || fail "$tool --version says \"$out\", not \"$tool $version\""
    done
    if [[ -s $root/var/lib/dpkg/status ]]; then
        dpkg --root="$root" --force-not-root --purge tarnis-skin >/dev/null 2>&1 || fail "dpkg could not remove the package"
        left=$(find "$root/usr" -type f 2>/dev/null || true)
        [[ -z $left ]] || fail "files left after removing the package: $left"
    fi
    finish
    ;;

windows)
    [[ -f $build/CPackConfig.cmake && -f $build/tarnis-launcher.exe && -f $build/tarnis-skin.exe ]] ||
        skip "no i686 Windows build at $build (make win32 builds it)"
    command -v unzip >/dev/null || skip "no unzip"
    (cd "$scratch" && cpack --config "$build/CPackConfig.cmake" -B "$scratch/out" >/dev/null)
    zip=$scratch/out/tarnis-launcher-$version-windows-x86.zip
    [[ -f $zip ]] || { fail "no $(basename "$zip")"; finish; }
    unzip -q "$zip" -d "$scratch/unzipped"
    top=tarnis-launcher-$version-windows-x86
    files=(tarnis-launcher.exe tarnis-skin.exe LICENSE.txt THIRD-PARTY.txt)
    [[ -f $source_dir/docs/windows.md ]] && files+=(windows.md)
    compare_listing "the Windows zip" "$scratch/unzipped/$top" "${files[@]}"
    for exe in tarnis-launcher tarnis-skin; do
        f=$scratch/unzipped/$top/$exe.exe
        [[ -f $f ]] || continue
        # PE machine 0x14c: i386.
        pe=$(od -An -tu4 -j60 -N4 "$f" | tr -d ' ')
        [[ $(od -An -tx2 -j$((pe + 4)) -N2 "$f" | tr -d ' ') == 014c ]] || fail "$exe.exe is not an i686 program"
        python3 - "$f" "$version.0" <<'EOF' || fail "$exe.exe's version resource does not say $version.0"
import sys
data = open(sys.argv[1], "rb").read()
want = sys.argv[2]
for key in ("FileVersion", "ProductVersion"):
    needle = key.encode("utf-16-le") + b"\0\0"
    at = data.find(needle)
    assert at >= 0, key
    at += len(needle)
    at += (-at) % 4  # the value is aligned to 32 bits
    assert data[at:at + 2 * len(want)].decode("utf-16-le") == want, key
EOF
    done
    finish
    ;;

icons)
    command -v compare >/dev/null || skip "no ImageMagick"
    ico=$source_dir/launcher/res/tarnis.ico
    declare -A index
    while read -r i size; do index[$size]=$i; done < <(identify -format '%p %w\n' "$ico")
    for s in "${sizes[@]}"; do
        png=$source_dir/packaging/icons/tarnis-launcher-$s.png
        [[ $(png_size "$png") == "${s}x${s}" ]] || { fail "tarnis-launcher-$s.png is not ${s}x${s}"; continue; }
        if [[ -n ${index[$s]:-} ]]; then
            diff=$(compare -metric AE "$ico[${index[$s]}]" "$png" null: 2>&1 || true)
            [[ $diff == 0 ]] || fail "tarnis-launcher-$s.png differs from the icon's ${s}x${s} image in $diff pixels (packaging/icons/make-icons.sh makes them again)"
        fi
    done
    finish
    ;;

*)
    echo "usage: packaging.sh layout|menu-entry|deb|windows|icons SOURCE [BUILD]" >&2
    exit 2
    ;;
esac
