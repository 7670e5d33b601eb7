#!/usr/bin/env bash
# Runs each Windows test program once under Wine (64-bit), on an X server of
# its own (Xvfb: Wine needs a display even for windows that are never shown),
# in the Wine prefix the run's Wine tests share (made here when this test is
# the first of them).
#
#   suites-under-wine.sh <wine prefix> <program.exe>...
set -uo pipefail
source "$(dirname "$0")/../windows/wine-prefix.sh"

prefix=$1; shift
command -v wine >/dev/null || { echo "Wine is missing (the setup installs it: package wine)"; exit 1; }
for program in "$@"; do
    [[ -f $program ]] || { echo "no test program at $program (make test builds it: target tarnis-windows-tests of the win64 preset)"; exit 1; }
done

xvfb_pid=""
cleanup() {
    WINEPREFIX=$prefix timeout 30 wineserver -k >/dev/null 2>&1 || true
    [[ -n $xvfb_pid ]] && kill "$xvfb_pid" 2>/dev/null || true
}
trap cleanup EXIT

# The system's code page is Windows-1252 (Wine takes it from the locale).
export LC_ALL=C.UTF-8
use_wine_prefix "$prefix" || { echo "FAIL: wineboot failed; see $prefix.log"; exit 1; }

exec 8<> >(:)
Xvfb -displayfd 8 -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
read -r -t 20 display <&8 || { echo "FAIL: Xvfb did not start"; exit 1; }
export DISPLAY=:$display

status=0
for program in "$@"; do
    echo "== $(basename "$program")"
    # Failures in full, passes in brief; Wine's line ends and its sound
    # system's complaints (there is no sound card) left out.
    timeout 180 wine "$program" --gtest_brief=1 2>&1 | tr -d '\r' | grep -v '^ALSA lib '
    result=${PIPESTATUS[0]}
    [[ $result -eq 0 ]] || { echo "FAIL: $(basename "$program") ended with $result"; status=1; }
done
exit $status
