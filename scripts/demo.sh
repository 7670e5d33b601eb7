#!/usr/bin/env bash
# Lays out the demo game "Tarnis" beside the release build and runs the
# launcher in it. With a display it simply runs; without one (or with
# --screenshots) it runs under Xvfb, walks through the menu, the first-run
# configuration and the loader screen, and saves screenshots beside the game;
# then the same tour with the Windows launcher under Wine, into
# screenshots/windows/. Then, on a second Xvfb, one screenshot of the menu
# at a scale of 2 from each launcher: Linux with Xft.dpi 192 in the X
# resources, Windows with Wine's LogPixels at 192 (menu-2x.png; a launcher
# that does not scale shows its 1x window there). It also packs the game
# folder with the Windows launcher as tarnis-demo-windows.zip, ready to copy
# to a Windows PC: the demo game with the files of the Windows zip for a game
# folder (the i686 build's install). --pack only packs that zip.
#
# The game's own programs (tarnis.exe, tnconfig.exe, tnupdate.exe) are 32-bit,
# as the real game's, where this machine runs 32-bit Windows programs (the
# x86_64 launcher under Wine starts them through its WoW64 half), else
# 64-bit; demogame says which in one line. The zip always carries the 32-bit
# ones beside the i686 launcher.
#
#   scripts/demo.sh [--screenshots | --pack]
#   TARNIS_BUILD=<build folder>         (default build/release)
#   TARNIS_WIN64_BUILD=<build folder>   (default build/win64: the launcher run under Wine)
#   TARNIS_WIN32_BUILD=<build folder>   (default build/win32: the launcher in the zip)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${TARNIS_BUILD:-$root/build/release}
demo=$build/demo
game=$demo/game
shots=$demo/screenshots
win64=${TARNIS_WIN64_BUILD:-$root/build/win64}
win32=${TARNIS_WIN32_BUILD:-$root/build/win32}
zipfile=$demo/tarnis-demo-windows.zip

screenshots=0
pack_only=0
prefix_only=0
[[ "${1:-}" == "--screenshots" ]] && screenshots=1
[[ "${1:-}" == "--pack" ]] && pack_only=1
[[ "${1:-}" == "--wine-prefix" ]] && prefix_only=1
[[ -z "${DISPLAY:-}" ]] && screenshots=1

die() { echo "demo: $*" >&2; exit 1; }

# Wine's 64-bit loader for the x86_64 launcher: "wine" starts the 32-bit
# loader whenever wine32 is installed; wine64 runs 64-bit programs either way
# (Debian keeps it in /usr/lib/wine, off the PATH).
source "$(dirname "$0")/wine-prefix.sh"
wine64=$(wine64_loader)

# Wine's screen resolution in the demo's prefix (96: Windows' own, 192: a
# scale of 2), read by the programs that the prefix's next server starts.
wine_dpi() {
    wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$1" /f >/dev/null 2>&1 ||
        echo "demo: could not set Wine's LogPixels to $1"
    wineserver -k 2>/dev/null || true
    wineserver -w 2>/dev/null || true
}

# The demo's own Wine prefix, made once, so that the first click does not
# wait for Wine to set one up (make demo makes it while the programs build).
wine_prefix() {
    [[ -f $demo/wineprefix/.tarnis-demo-ready ]] ||
        echo "demo: preparing the demo's Wine prefix (once; this takes a little while)"
    use_wine_prefix "$demo/wineprefix" .tarnis-demo-ready || die "wineboot failed in $demo/wineprefix (see $demo/wineprefix.log)"
}

prepare() {
    [[ -x $build/tarnis-launcher ]] || die "no launcher at $build/tarnis-launcher (run make release first)"
    [[ -x $build/tools/demogame/demogame ]] || die "no demo builder at $build/tools/demogame/demogame"
    "$build/tools/demogame/demogame" "$game"
    # A copy, not a link: the launcher finds its game folder through its own
    # path, which a link would resolve back into the build folder.
    cp -f "$build/tarnis-launcher" "$game/tarnis-launcher"
    # The Windows launcher beside it, run under Wine by the tour.
    rm -f "$game/tarnis-launcher.exe"
    if [[ -f $win64/tarnis-launcher.exe ]]; then
        cp -f "$win64/tarnis-launcher.exe" "$game/tarnis-launcher.exe"
    else
        echo "demo: no Windows launcher at $win64/tarnis-launcher.exe (make win64 builds it): the tour is the Linux one only"
    fi

    wine_prefix
    # A demo stopped during its screenshot at 2x leaves the prefix at 192 dpi.
    if grep -qi '"LogPixels"=dword:000000c0' "$WINEPREFIX/user.reg" 2>/dev/null; then
        wine_dpi 96
    fi
    # Wine stops its server a few seconds after the last program; keep it
    # for the whole demo so that each program starts quickly.
    wineserver -p 600 </dev/null >/dev/null 2>&1 || true
}

# The game folder as a player on Windows gets it: the demo game and what the
# Windows zip for a game folder holds (the i686 launcher beside the game's
# own programs, 32-bit as the real game's, the skin author's kit and the
# licence), installed from the i686 build, in a folder "Tarnis". Made afresh,
# so nothing of the demo's runs (settings, logs, the Linux launcher, the Wine
# prefix) goes in.
pack() {
    local exe=$win32/tarnis-launcher.exe
    if [[ ! -f $exe ]]; then
        echo "demo: no i686 Windows launcher at $exe (make win32 builds it): no zip"
        return 0
    fi
    [[ -x $build/tools/demogame/demogame ]] || die "no demo builder at $build/tools/demogame/demogame"
    local staging
    staging=$(mktemp -d)
    "$build/tools/demogame/demogame" "$staging/Tarnis" --arch i686 >/dev/null
    cmake --install "$win32" --component windows --prefix "$staging/Tarnis" --strip >/dev/null ||
        die "the Windows files for the game folder did not install from $win32 (make win32 builds them)"
    mkdir -p "$demo"
    # Every program in it is 32-bit, as the real game's.
    local program
    for program in "$staging/Tarnis"/*.exe; do
        i686-w64-mingw32-objdump -f "$program" 2>/dev/null | grep -q 'file format pei-i386' ||
            die "$(basename "$program") for the zip is not an i686 program"
    done
    rm -f "$zipfile"
    if command -v zip >/dev/null; then
        (cd "$staging" && zip -qr -X "$zipfile" Tarnis)
    else
        (cd "$staging" && python3 -c 'import sys, zipfile, os
with zipfile.ZipFile(sys.argv[1], "w", zipfile.ZIP_DEFLATED) as z:
    for top, dirs, files in os.walk("Tarnis"):
        dirs.sort()
        for name in sorted(dirs + files):
            z.write(os.path.join(top, name))' "$zipfile")
    fi
    rm -rf "$staging"
    echo "demo: the demo game for Windows: $zipfile (unpack it and run Tarnis\\tarnis-launcher.exe)"
}

# --- the screenshot tour (runs under Xvfb) ---------------------------------

# Polls `$@` every 0.1 s until it succeeds, for at most $1 seconds.
wait_for() {
    local seconds=$1; shift
    local tries=$((seconds * 10))
    while ((tries-- > 0)); do
        "$@" >/dev/null 2>&1 && return 0
        sleep 0.1
    done
    return 1
}

visible_window() { xdotool search --onlyvisible --name "$1" 2>/dev/null | head -1; }
has_visible_window() { [[ -n $(visible_window "$1") ]]; }
window_or_end() { has_visible_window "$1" || [[ -f $ended ]]; }

# A window's picture as PNG.
grab() { import -silent -window "$1" "$2"; }

# True when the window shows more than one colour: it has been painted.
painted() {
    local sd
    sd=$(import -silent -window "$1" -format '%[fx:standard_deviation]' info: 2>/dev/null) || return 1
    awk -v s="$sd" 'BEGIN { exit !(s > 0.02) }'
}

# True when the window's pixels differ from those of $2 (a PNG).
changed_from() {
    local id=$1 before=$2 now diff
    now=$(mktemp --suffix=.png)
    import -silent -window "$id" "$now" 2>/dev/null || { rm -f "$now"; return 1; }
    diff=$(compare -metric AE "$before" "$now" null: 2>&1 || true)
    rm -f "$now"
    [[ ${diff%% *} =~ ^[0-9]+$ ]] && ((${diff%% *} > 50))
}

# True when the window looks like the bitmap $2 (nearly every pixel the same).
shows_picture() {
    local id=$1 picture=$2 now diff
    now=$(mktemp --suffix=.png)
    import -silent -window "$id" "$now" 2>/dev/null || { rm -f "$now"; return 1; }
    diff=$(compare -metric AE -fuzz 3% "$picture" "$now" null: 2>&1 || true)
    rm -f "$now"
    [[ ${diff%% *} =~ ^[0-9]+$ ]] && ((${diff%% *} < 200))
}

# Runs the launcher (the command in "${launcher[@]}") in the game folder, as
# a player would; "$ended" appears when it has ended.
start_launcher() {
    ended=$out/.launcher-ended
    rm -f "$ended"
    rm -f "$out/.launcher-pid"
    (cd "$game" && { "${launcher[@]}" >>"$out/launcher.log" 2>&1 & echo $! > "$out/.launcher-pid"; wait $! || true; touch "$ended"; }) &
    wait_for 5 test -s "$out/.launcher-pid"
    launcher_pid=$(cat "$out/.launcher-pid")
}

# True when the window shows the skin's button picture $2 for the button whose
# top left corner is at $3,$4 of the window: a patch at the button's left end,
# off its label and its rounded corners, pixel for pixel.
shows_button() {
    local id=$1 picture=$2 x=$3 y=$4 now ref diff=""
    now=$(mktemp --suffix=.png)
    ref=$(mktemp --suffix=.png)
    if import -silent -window "$id" "$now" 2>/dev/null &&
        convert "$now" -crop "16x16+$((x + 6))+$((y + 10))" +repage "$now" &&
        convert "$picture" -crop 16x16+6+10 +repage "$ref"; then
        diff=$(compare -metric AE "$ref" "$now" null: 2>&1 || true)
    fi
    rm -f "$now" "$ref"
    [[ $diff == 0 ]]
}

# The window appeared under the pointer, over Play. The pointer leaves it,
# and the menu is ready to be taken once the launcher has seen it go, with
# Play at rest. (Wine notices a pointer that left for the desktop on its next
# look at the pointer, some tenths of a second later.)
menu_at_rest() {
    xdotool mousemove 0 0
    wait_for 10 shows_button "$1" "$game/launcher/button_up.bmp" 230 176
}

# tour NAME FOLDER COMMAND...: the tour with the launcher that COMMAND starts
# in the game folder, its screenshots into FOLDER.
tour() {
    local name=$1
    out=$2
    shift 2
    launcher=("$@")
    rm -rf "$out"
    mkdir -p "$out"
    export SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=$out/sound.raw
    rm -f "$game/tarnis.ini"
    wineserver -p 600 </dev/null >/dev/null 2>&1 || true
    local caption="^Tarnis Launcher$" id

    start_launcher
    wait_for 60 window_or_end "$caption" || true
    if ! has_visible_window "$caption"; then
        [[ -f $ended ]] && die "the $name launcher ended without a window: another copy is running (a second copy ends silently); see $out/launcher.log"
        die "the $name launcher's window did not appear"
    fi
    id=$(visible_window "$caption")
    menu_at_rest "$id" || die "the launcher's menu did not come to rest"
    grab "$id" "$out/menu.png"

    # Button 1 (Play) is the first of the four, centred at the top of the panel.
    xdotool mousemove --window "$id" 320 194
    wait_for 5 changed_from "$id" "$out/menu.png" || die "no hovered look"
    grab "$id" "$out/hovered.png"
    xdotool mousedown 1
    wait_for 5 changed_from "$id" "$out/hovered.png" || die "no pressed look"
    grab "$id" "$out/pressed.png"
    # The release plays: the game was never configured, so the configuration
    # program comes first.
    xdotool mouseup 1

    wait_for 60 has_visible_window "^Tarnis Configuration$" || die "the configuration program did not appear"
    local cfg
    cfg=$(visible_window "^Tarnis Configuration$")
    wait_for 10 painted "$cfg" || true
    grab "$cfg" "$out/configuration.png"
    xdotool mousemove --window "$cfg" 220 225 click 1  # OK

    # Then the game starts and the loader picture replaces the menu. The game's
    # own window may open over it; raise the loader until it is seen whole.
    wait_for 60 has_visible_window "^Tarnis - The Game$" || die "the game did not start"
    local seen=0
    for _ in $(seq 40); do
        xdotool windowraise "$id" 2>/dev/null || break
        if shows_picture "$id" "$game/launcher/loader.bmp"; then
            grab "$id" "$out/loader.png"
            seen=1
            break
        fi
        sleep 0.1
    done
    ((seen)) || die "the loader screen was not seen"
    local gamewin
    gamewin=$(visible_window '^Tarnis - The Game$')
    xdotool windowraise "$gamewin" 2>/dev/null || true
    wait_for 10 painted "$gamewin" && grab "$gamewin" "$out/game.png"

    # The loader closes the launcher after its delay.
    wait_for 30 test -f "$ended" || die "the launcher did not close after the loader delay"
    wineserver -k || true

    # The same skin in Polish: swap the talk table, show the menu, Escape.
    cp "$game/vendra-pl.tlk" "$game/vendra.tlk"
    export SDL_AUDIODRIVER=dummy
    start_launcher
    caption="^Tarnis .+ program startowy$"
    if wait_for 60 has_visible_window "$caption"; then
        id=$(visible_window "$caption")
        menu_at_rest "$id" && grab "$id" "$out/menu-pl.png"
        xdotool windowfocus "$id" key Escape 2>/dev/null || true
    fi
    if ! wait_for 10 test -f "$ended"; then
        echo "demo: the $name launcher did not close on Escape; ending it"
        kill "$launcher_pid" 2>/dev/null || true
    fi
    wait 2>/dev/null || true
    cp "$game/vendra-en.tlk" "$game/vendra.tlk"
    rm -f "$game/tarnis.ini"

    wineserver -k 2>/dev/null || true

    echo "demo: screenshots of the $name launcher of the demo game:"
    for f in menu hovered pressed configuration loader game menu-pl; do
        [[ -f $out/$f.png ]] && echo "  $out/$f.png"
    done
    if [[ -s $out/sound.raw ]]; then
        echo "demo: the sounds it played: $out/sound.raw ($(stat -c %s "$out/sound.raw") bytes of raw audio)"
    fi
    return 0
}

# The size of window $1 as WIDTHxHEIGHT.
window_size() { xdotool getwindowgeometry "$1" 2>/dev/null | awk '/Geometry:/ { print $2 }'; }

# same_patch WINDOW PICTURE WX WY PX PY WxH: true when the patch of that size
# at WX,WY of the window is, pixel for pixel, the one at PX,PY of the picture.
same_patch() {
    local id=$1 picture=$2 wx=$3 wy=$4 px=$5 py=$6 size=$7 now ref diff=""
    now=$(mktemp --suffix=.png)
    ref=$(mktemp --suffix=.png)
    if import -silent -window "$id" "$now" 2>/dev/null &&
        convert "$now" -crop "${size}+$wx+$wy" +repage "$now" &&
        convert "$picture" -crop "${size}+$px+$py" +repage "$ref"; then
        diff=$(compare -metric AE "$ref" "$now" null: 2>&1 || true)
    fi
    rm -f "$now" "$ref"
    [[ $diff == 0 ]]
}

# scaled NAME FILE COMMAND...: the menu of the launcher that COMMAND starts,
# as the system's scale of 2 makes it, into FILE. The window is twice the
# menu's size and shows the skin's @2x pictures pixel for pixel (a button's
# left end, the title on the background); a launcher that does not scale
# shows its 1x window, which is taken as it is.
scaled() {
    local name=$1 file=$2
    shift 2
    launcher=("$@")
    out=$(dirname "$file")
    mkdir -p "$out"
    export SDL_AUDIODRIVER=dummy
    rm -f "$game/tarnis.ini"
    local caption="^Tarnis Launcher$" id size
    start_launcher
    wait_for 60 window_or_end "$caption" || true
    if ! has_visible_window "$caption"; then
        [[ -f $ended ]] && die "the $name launcher ended without a window at a scale of 2: another copy is running (a second copy ends silently); see $out/launcher.log"
        die "the $name launcher's window did not appear at a scale of 2; see $out/launcher.log"
    fi
    id=$(visible_window "$caption")
    xdotool mousemove 0 0
    wait_for 10 painted "$id" || true
    size=$(window_size "$id")
    case $size in
        1280x800)
            wait_for 10 same_patch "$id" "$game/launcher/button_up@2x.bmp" $((460 + 12)) $((352 + 20)) 12 20 32x32 ||
                die "the $name launcher at 2x does not show button_up@2x.bmp at rest"
            same_patch "$id" "$game/launcher/background@2x.bmp" 380 60 380 60 520x170 ||
                die "the $name launcher at 2x does not show background@2x.bmp"
            grab "$id" "$file"
            echo "demo: the $name launcher at a scale of 2 (1280x800, the @2x pictures): $file"
            ;;
        640x400)
            wait_for 10 shows_button "$id" "$game/launcher/button_up.bmp" 230 176 || true
            grab "$id" "$file"
            echo "demo: the $name launcher does not scale yet: its window at 192 dpi is the 1x one: $file"
            ;;
        *)
            grab "$id" "$file"
            echo "demo: the $name launcher at 192 dpi is ${size:-of unknown size} (not 1280x800): $file"
            ;;
    esac
    xdotool windowfocus "$id" key Escape 2>/dev/null || true
    if ! wait_for 10 test -f "$ended"; then
        echo "demo: the $name launcher did not close on Escape; ending it"
        kill "$launcher_pid" 2>/dev/null || true
    fi
    wait 2>/dev/null || true
    rm -f "$game/tarnis.ini"
}

if [[ "${TARNIS_DEMO_TOUR:-}" == 2x ]]; then
    # This X server was started with -noreset, so the resources stay set
    # between the programs that come and go.
    resources=$(mktemp)
    printf 'Xft.dpi: 192\n' >"$resources"
    xrdb -nocpp -merge "$resources" || die "xrdb could not set Xft.dpi (x11-xserver-utils)"
    rm -f "$resources"
    scaled Linux "$shots/menu-2x.png" ./tarnis-launcher
    # Wine's scale is its own setting: the X resources go, LogPixels comes,
    # and goes back to 96 whatever happens, so the other screenshots stay 1x.
    xrdb -remove 2>/dev/null || true
    if [[ -f $game/tarnis-launcher.exe ]]; then
        trap 'wine_dpi 96' EXIT
        wine_dpi 192
        wineserver -p 600 </dev/null >/dev/null 2>&1 || true
        scaled Windows "$shots/windows/menu-2x.png" "$wine64" tarnis-launcher.exe
        trap - EXIT
        wine_dpi 96
    fi
    exit 0
fi

if [[ "${TARNIS_DEMO_TOUR:-}" == 1 ]]; then
    rm -rf "$shots"
    tour Linux "$shots" ./tarnis-launcher
    if [[ -f $game/tarnis-launcher.exe ]]; then
        tour Windows "$shots/windows" "$wine64" tarnis-launcher.exe
    fi
    exit 0
fi

if ((pack_only)); then
    pack
    exit 0
fi
if ((prefix_only)); then
    wine_prefix
    exit 0
fi

prepare
pack
echo "demo: the game folder is $game"
echo "demo: its talk tables: vendra-en.tlk (English), vendra-pl.tlk (Polish); copy one over vendra.tlk to switch"
if ((screenshots)); then
    # The tour's own one-launcher-at-a-time lock: a launcher that some other
    # run of this user holds at the moment (a test) would make the tour's
    # launcher end silently, as a second copy does.
    export TARNIS_LOCK_DIR=$demo/locks
    TARNIS_DEMO_TOUR=1 xvfb-run -a -s "-screen 0 1024x768x24 -nolisten tcp" "$0"
    # The scale of 2 on a screen with room for the window at twice its size.
    TARNIS_DEMO_TOUR=2x exec xvfb-run -a -s "-screen 0 1920x1200x24 -noreset -nolisten tcp" "$0"
fi
cd "$game"
exec ./tarnis-launcher
