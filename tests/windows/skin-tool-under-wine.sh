#!/usr/bin/env bash
# The skin author's kit on Windows: tarnis-skin.exe (x86_64) under Wine, in
# the Wine prefix of the test run, on the demo game: check finds nothing
# wrong in the demo skin and a typo'd key; tlk dump gives the Polish table's
# letters in UTF-8, and tlk build makes the same table from that list again
# (the code page conversion is the system's here); watch shows the skin and
# reports again when launcher.ini changes, also after its folder was moved
# away and back.
#
#   skin-tool-under-wine.sh <tarnis-skin.exe> <demogame> <wine prefix>
set -euo pipefail
source "$(dirname "$0")/../../scripts/wine-prefix.sh"

exe=$1 demogame=$2 prefix=$3
[[ -f $exe ]] || { echo "no tarnis-skin.exe at $exe (make win64 builds it)"; exit 1; }
command -v wine >/dev/null || { echo "Wine is missing (the setup installs it: package wine)"; exit 1; }

work=$(mktemp -d)
xvfb_pid=""
watch_pid=""
cleanup() {
    [[ -n $watch_pid ]] && kill "$watch_pid" 2>/dev/null || true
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
use_wine_prefix "$prefix" || fail "wineboot failed; see $prefix.log"

game=$work/game
"$demogame" "$game" >/dev/null
cp "$exe" "$work/tarnis-skin.exe"
# A 64-bit program: Wine's 64-bit loader runs it with or without wine32.
wine64=$(wine64_loader)
skin() { "$wine64" "$work/tarnis-skin.exe" "$@" 2>>"$work/stderr.txt"; }

# An X server of our own: the window of watch needs one.
exec 8<> >(:)
Xvfb -displayfd 8 -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
read -r -t 20 display <&8 || fail "Xvfb did not start"
export DISPLAY=:$display

cd "$game"
status=0
skin check . >"$work/check.txt" || status=$?
[[ $status -eq 0 ]] || { cat "$work/check.txt" "$work/stderr.txt"; fail "check of the demo skin: exit code $status"; }
grep -q 'launcher\\launcher.ini with vendra-en.tlk, vendra-pl.tlk, vendra.tlk: 0 error(s), 0 warning(s)' "$work/stderr.txt" ||
    { cat "$work/stderr.txt"; fail "check did not sum up the demo skin"; }
echo "ok: check finds nothing wrong in the demo skin"

printf 'Backround=background.bmp\r\n' >>launcher/launcher.ini
status=0
skin check . >"$work/check.txt" || status=$?
[[ $status -eq 1 ]] || fail "check of a typo'd key: exit code $status, not 1"
grep -q 'launcher\\launcher.ini:.*warning: the launcher never reads key "Backround"' "$work/check.txt" ||
    { cat "$work/check.txt"; fail "check did not name the typo'd key"; }
echo "ok: check warns of a typo'd key, exit code 1"

skin tlk dump vendra-pl.tlk | tr -d '\r' >"$work/pl.txt"
grep -q $'^5\tWyjście$' "$work/pl.txt" || { cat "$work/pl.txt"; fail "tlk dump: no Polish letters"; }
grep -q '^# build again: tarnis-skin tlk build LIST OUT --language 5 --version V3.0 --encoding CP1250$' "$work/pl.txt" ||
    fail "tlk dump: no build line"
skin tlk build "$work/pl.txt" "$work/again.tlk" --language 5 --encoding CP1250 || fail "tlk build refused its own dump"
cmp -s vendra-pl.tlk "$work/again.tlk" || fail "tlk build did not make the same table from the dump"
printf '0\t\xe4\xb8\xad\n' >"$work/cjk.txt"
if skin tlk build "$work/cjk.txt" "$work/cjk.tlk" --encoding CP1250; then fail "tlk build wrote a letter CP1250 lacks"; fi
echo "ok: tlk dump and build round-trip the Polish table through CP1250, and refuse what it can't hold"

# watch: a report at the start, another after launcher.ini changes.
"$wine64" "$work/tarnis-skin.exe" watch . >"$work/watch.raw" 2>>"$work/stderr.txt" &
watch_pid=$!
# Its report lines, without the console's carriage returns.
report_lines() { tr -d '\r' <"$work/watch.raw" | grep '^-- [0-9:]* launcher\\launcher.ini: '; }
reports() { [[ $(report_lines | wc -l) -ge $1 ]]; }
wait_for 60 reports 1 || { cat "$work/watch.raw"; fail "watch gave no first report"; }
report_lines | head -1 | grep -q ': 0 error(s), 1 warning(s)$' || { cat "$work/watch.raw"; fail "watch: first report"; }
window() { xdotool search --onlyvisible --name '^Tarnis' 2>/dev/null | head -1; }
has_window() { [[ -n $(window) ]]; }
wait_for 30 has_window || fail "watch shows no window"
sed -i '/^Backround=/d' launcher/launcher.ini
wait_for 30 reports 2 || { cat "$work/watch.raw"; fail "watch did not report the change"; }
report_lines | tail -1 | grep -q ': 0 error(s), 0 warning(s)$' || { cat "$work/watch.raw"; fail "watch: report after the change"; }
echo "ok: watch reports again when launcher.ini changes"
# The skin folder moved away and back: still watched.
mv launcher launcher.away
mv launcher.away launcher
count=$(report_lines | wc -l)
wait_for 5 reports $((count + 1)) || true  # the move itself may be reported
count=$(report_lines | wc -l)
printf 'Backround=background.bmp\r\n' >>launcher/launcher.ini
wait_for 30 reports $((count + 1)) || { cat "$work/watch.raw"; fail "watch lost the skin folder after it was moved back"; }
report_lines | tail -1 | grep -q ': 0 error(s), 1 warning(s)$' || { cat "$work/watch.raw"; fail "watch: report after the move"; }
echo "ok: watch follows the skin folder moved away and back"
# Focus comes with a click on the background; then Escape closes the window.
eval "$(xdotool getwindowgeometry --shell "$(window)")"
xdotool mousemove $((X + 40)) $((Y + 40)) click 1
xdotool key Escape 2>/dev/null
ended() { ! kill -0 "$watch_pid" 2>/dev/null; }
wait_for 20 ended || fail "watch did not end when its window closed"
watch_pid=""
echo "ok: Escape closes the watch window and ends it"
