#!/usr/bin/env bash
# Lays out the demo game "Tarnis" beside the release build and runs the
# launcher in it. With a display it simply runs; without one (or with
# --screenshots) it runs under Xvfb, walks through the menu, the first-run
# configuration and the loader screen, and saves screenshots beside the game.
#
#   scripts/demo.sh [--screenshots]
#   TARNIS_BUILD=<build folder>   (default build/release)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${TARNIS_BUILD:-$root/build/release}
demo=$build/demo
game=$demo/game
shots=$demo/screenshots

screenshots=0
[[ "${1:-}" == "--screenshots" ]] && screenshots=1
[[ -z "${DISPLAY:-}" ]] && screenshots=1

die() { echo "demo: $*" >&2; exit 1; }

prepare() {
    [[ -x $build/tarnis-launcher ]] || die "no launcher at $build/tarnis-launcher (run make release first)"
    [[ -x $build/tools/demogame/demogame ]] || die "no demo builder at $build/tools/demogame/demogame"
    "$build/tools/demogame/demogame" "$game"
    # A copy, not a link: the launcher finds its game folder through its own
    # path, which a link would resolve back into the build folder.
    cp -f "$build/tarnis-launcher" "$game/tarnis-launcher"

    # The demo's own Wine prefix, made once, so that the first click does not
    # wait for Wine to set one up.
    export WINEPREFIX=$demo/wineprefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
    if [[ ! -f $WINEPREFIX/.tarnis-demo-ready ]]; then
        echo "demo: preparing the demo's Wine prefix (once; this takes a little while)"
        mkdir -p "$WINEPREFIX"
        wineboot -i >/dev/null 2>&1 || die "wineboot failed in $WINEPREFIX"
        wineserver -w
        touch "$WINEPREFIX/.tarnis-demo-ready"
    fi
    # Wine stops its server a few seconds after the last program; keep it
    # for the whole demo so that each program starts quickly.
    wineserver -p 600 </dev/null >/dev/null 2>&1 || true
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

# Runs the launcher in the game folder, as a player would; "$ended" appears
# when it has ended.
start_launcher() {
    ended=$shots/.launcher-ended
    rm -f "$ended"
    rm -f "$shots/.launcher-pid"
    (cd "$game" && { ./tarnis-launcher 2>>"$shots/launcher.log" & echo $! > "$shots/.launcher-pid"; wait $! || true; touch "$ended"; }) &
    wait_for 5 test -s "$shots/.launcher-pid"
    launcher_pid=$(cat "$shots/.launcher-pid")
}

tour() {
    rm -rf "$shots"
    mkdir -p "$shots"
    export SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=$shots/sound.raw
    local caption="^Tarnis Launcher$" id

    start_launcher
    wait_for 20 window_or_end "$caption" || true
    if ! has_visible_window "$caption"; then
        [[ -f $ended ]] && die "the launcher ended without a window: another copy is running (a second copy ends silently); see $shots/launcher.log"
        die "the launcher's window did not appear"
    fi
    id=$(visible_window "$caption")
    xdotool mousemove 0 0
    wait_for 10 painted "$id" || die "the launcher's window was not painted"
    grab "$id" "$shots/menu.png"

    # Button 1 (Play) is the first of the four, centred at the top of the panel.
    xdotool mousemove --window "$id" 320 194
    wait_for 5 changed_from "$id" "$shots/menu.png" || die "no hovered look"
    grab "$id" "$shots/hovered.png"
    xdotool mousedown 1
    wait_for 5 changed_from "$id" "$shots/hovered.png" || die "no pressed look"
    grab "$id" "$shots/pressed.png"
    # The release plays: the game was never configured, so the configuration
    # program comes first.
    xdotool mouseup 1

    wait_for 60 has_visible_window "^Tarnis Configuration$" || die "the configuration program did not appear"
    local cfg
    cfg=$(visible_window "^Tarnis Configuration$")
    wait_for 10 painted "$cfg" || true
    grab "$cfg" "$shots/configuration.png"
    xdotool mousemove --window "$cfg" 220 225 click 1  # OK

    # Then the game starts and the loader picture replaces the menu. The game's
    # own window may open over it; raise the loader until it is seen whole.
    wait_for 60 has_visible_window "^Tarnis - The Game$" || die "the game did not start"
    local seen=0
    for _ in $(seq 40); do
        xdotool windowraise "$id" 2>/dev/null || break
        if shows_picture "$id" "$game/launcher/loader.bmp"; then
            grab "$id" "$shots/loader.png"
            seen=1
            break
        fi
        sleep 0.1
    done
    ((seen)) || die "the loader screen was not seen"
    local gamewin
    gamewin=$(visible_window '^Tarnis - The Game$')
    xdotool windowraise "$gamewin" 2>/dev/null || true
    wait_for 10 painted "$gamewin" && grab "$gamewin" "$shots/game.png"

    # The loader closes the launcher after its delay.
    wait_for 30 test -f "$ended" || die "the launcher did not close after the loader delay"
    wineserver -k || true

    # The same skin in Polish: swap the talk table, show the menu, Escape.
    cp "$game/vendra-pl.tlk" "$game/vendra.tlk"
    export SDL_AUDIODRIVER=dummy
    start_launcher
    caption="^Tarnis .+ program startowy$"
    if wait_for 20 has_visible_window "$caption"; then
        id=$(visible_window "$caption")
        xdotool mousemove 0 0
        wait_for 10 painted "$id" && grab "$id" "$shots/menu-pl.png"
        xdotool windowfocus "$id" key Escape 2>/dev/null || true
    fi
    wait_for 10 test -f "$ended" || kill "$launcher_pid" 2>/dev/null || true
    wait 2>/dev/null || true
    cp "$game/vendra-en.tlk" "$game/vendra.tlk"
    rm -f "$game/tarnis.ini"

    echo "demo: screenshots of the launcher of the demo game:"
    for f in menu hovered pressed configuration loader game menu-pl; do
        [[ -f $shots/$f.png ]] && echo "  $shots/$f.png"
    done
    if [[ -s $shots/sound.raw ]]; then
        echo "demo: the sounds it played: $shots/sound.raw ($(stat -c %s "$shots/sound.raw") bytes of raw audio)"
    fi
}

if [[ "${TARNIS_DEMO_TOUR:-}" == 1 ]]; then
    tour
    exit 0
fi

prepare
echo "demo: the game folder is $game"
echo "demo: its talk tables: vendra-en.tlk (English), vendra-pl.tlk (Polish); copy one over vendra.tlk to switch"
if ((screenshots)); then
    export TARNIS_DEMO_TOUR=1
    exec xvfb-run -a -s "-screen 0 1024x768x24 -nolisten tcp" "$0"
fi
cd "$game"
exec ./tarnis-launcher
