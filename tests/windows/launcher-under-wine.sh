#!/usr/bin/env bash
# End to end: the Windows launcher (tarnis-launcher.exe) in the demo game
# folder, under Wine on an X server of its own, driven with xdotool as a
# player would: a borderless window of the background's size, centred; the
# folder recorded in the 32-bit registry view; a hovered button repainted;
# a second launcher that ends at once without a window; Escape that closes.
#
#   launcher-under-wine.sh <tarnis-launcher.exe> <demogame> <wine prefix>
set -euo pipefail

exe=$1 demogame=$2 prefix=$3
[[ -f $exe ]] || { echo "no Windows launcher at $exe (make win64 builds it)"; exit 1; }
command -v wine >/dev/null || { echo "Wine is missing (the setup installs it: package wine)"; exit 1; }

work=$(mktemp -d)
xvfb_pid=""
cleanup() {
    WINEPREFIX=$prefix timeout 30 wineserver -k >/dev/null 2>&1 || true
    [[ -n $xvfb_pid ]] && kill "$xvfb_pid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

fail() { echo "FAIL: $*"; exit 1; }

# Polls `$@` every 0.1 s until it succeeds, for at most $1 seconds.
wait_for() {
    local tries=$(($1 * 10)); shift
    while ((tries-- > 0)); do "$@" >/dev/null 2>&1 && return 0; sleep 0.1; done
    return 1
}

# The prefix is made once and shared by the Wine tests of a run.
export WINEPREFIX=$prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
mkdir -p "$(dirname "$prefix")"
(
    flock 9
    if [[ ! -f $prefix/.tarnis-e2e-ready ]]; then
        mkdir -p "$prefix"
        timeout 300 wineboot -i >"$prefix.log" 2>&1 && timeout 120 wineserver -w && touch "$prefix/.tarnis-e2e-ready"
    fi
) 9>"$prefix.lock"
[[ -f $prefix/.tarnis-e2e-ready ]] || fail "wineboot failed; see $prefix.log"

game=$work/game
"$demogame" "$game" >/dev/null
cp "$exe" "$game/tarnis-launcher.exe"

# An X server of our own, 1280x1024: the window must come out centred on it.
exec 8<> >(:)
Xvfb -displayfd 8 -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
read -r -t 20 display <&8 || fail "Xvfb did not start"
export DISPLAY=:$display

launcher_window() { xdotool search --onlyvisible --name '^Tarnis' 2>/dev/null | head -1; }
has_window() { [[ -n $(launcher_window) ]]; }
no_window() { [[ -z $(launcher_window) ]]; }

cd "$game"
wine tarnis-launcher.exe >/dev/null 2>&1 &
first=$!
wait_for 60 has_window || fail "no launcher window"
id=$(launcher_window)
geometry=$(xdotool getwindowgeometry "$id")
[[ $geometry == *"Geometry: 640x400"* ]] || fail "window size: $geometry"
[[ $geometry == *"Position: 320,312"* ]] || fail "window not centred: $geometry"
echo "ok: a 640x400 window, centred"

expected=$(wine winepath -w "$game" 2>/dev/null | tr -d '\r')
recorded=$(wine reg query 'HKLM\Software\Brennick\TN\Tarnis' /v Path /reg:32 2>/dev/null | tr -d '\r' | awk '/Path/ { sub(/.*REG_SZ[ \t]+/, ""); print }')
[[ $recorded == "$expected" ]] || fail "registry holds '$recorded', not '$expected'"
echo "ok: the folder is recorded in the 32-bit view: $recorded"

# The third button (Update) lies at 192..408 x 266..297 of the window.
xdotool mousemove 20 20
sleep 0.5
before=$work/before.png
import -silent -window "$id" "$before"
xdotool mousemove $((320 + 320)) $((312 + 282))
changed() {
    local now=$work/now.png diff
    import -silent -window "$id" "$now" || return 1
    diff=$(compare -metric AE "$before" "$now" null: 2>&1 || true)
    [[ ${diff%% *} =~ ^[0-9]+$ ]] && ((${diff%% *} > 50))
}
wait_for 10 changed || fail "hovering the button repainted nothing"
echo "ok: the hovered button is repainted"

# A second launcher finds the mutex taken and ends at once, without a window.
wine tarnis-launcher.exe >/dev/null 2>&1 &
second=$!
ended() { ! kill -0 "$second" 2>/dev/null; }
wait_for 30 ended || fail "the second launcher did not end"
[[ $(xdotool search --onlyvisible --name '^Tarnis' | wc -l) -eq 1 ]] || fail "the second launcher showed a window"
echo "ok: a second launcher ends without a window"

# Focus comes with a click on the background; then Escape closes the launcher.
xdotool mousemove $((320 + 40)) $((312 + 40)) click 1
sleep 0.3
xdotool key Escape
wait_for 20 no_window || fail "Escape did not close the launcher"
first_ended() { ! kill -0 "$first" 2>/dev/null; }
wait_for 20 first_ended || fail "the launcher did not end"
echo "ok: Escape closes the launcher"
