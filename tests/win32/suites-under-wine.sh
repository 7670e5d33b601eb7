#!/usr/bin/env bash
# Runs each Windows test program once under Wine, on an X server of its own
# (Xvfb: Wine needs a display even for windows that are never shown), in the
# Wine prefix the run's Wine tests share (made here when this test is the
# first of them): the x86_64 programs with Wine's 64-bit loader, then the
# i686 ones (after --i686) where this machine runs 32-bit Windows programs
# (scripts/probe-32bit.sh --wine); where its CPU does not run 32-bit code,
# one line says so and they are left out.
#
#   suites-under-wine.sh <wine prefix> <program.exe>... [--i686 <program.exe>...]
set -uo pipefail
here=$(dirname "$0")
source "$here/../../scripts/wine-prefix.sh"

prefix=$1; shift
programs64=() programs32=()
list=64
for arg in "$@"; do
    if [[ $arg == --i686 ]]; then list=32; continue; fi
    [[ -f $arg ]] || { echo "no test program at $arg (make test builds it: target tarnis-windows-tests of the win64 and win32 presets)"; exit 1; }
    if [[ $list == 64 ]]; then programs64+=("$arg"); else programs32+=("$arg"); fi
done
command -v wine >/dev/null || { echo "Wine is missing (the setup installs it: package wine)"; exit 1; }

if ((${#programs32[@]})); then
    probe=$("$here/../../scripts/probe-32bit.sh" --wine)
    case $? in
        0) ;;
        1) echo "i686 suites left out: $probe"; programs32=() ;;
        *) echo "FAIL: $probe (scripts/setup.sh installs wine32 where 32-bit code runs)"; exit 1 ;;
    esac
fi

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
# run <loader> <architecture> <program>
run() {
    echo "== $(basename "$3") ($2)"
    # Failures in full, passes in brief; Wine's line ends and its sound
    # system's complaints (there is no sound card) left out.
    timeout 180 "$1" "$3" --gtest_brief=1 2>&1 | tr -d '\r' | grep -v '^ALSA lib '
    local result=${PIPESTATUS[0]}
    [[ $result -eq 0 ]] || { echo "FAIL: $(basename "$3") ($2) ended with $result"; status=1; }
}
wine64=$(wine64_loader)
for program in "${programs64[@]}"; do run "$wine64" x86_64 "$program"; done
for program in "${programs32[@]}"; do run wine i686 "$program"; done
exit $status
