#!/usr/bin/env bash
# scripts/probe-32bit.sh is not fooled by an emulator: the i686 probe run by
# qemu-user (as a binfmt_misc handler would run it) sees cs 0x23 as a native
# one does, and must still be answered "not natively"; a probe the kernel
# never started is "does not run". On this machine's own answer, a native
# "runs" must have seen cs 0x23, and --wine must agree with it.
set -uo pipefail
probe=$(dirname "$0")/../../scripts/probe-32bit.sh
status=0

# expect <status> <text in the line> [env assignment]
expect() {
    local want=$1 text=$2 line got
    shift 2
    line=$(env "$@" "$probe") && got=0 || got=$?
    if [[ $got != "$want" || $line != *"$text"* ]]; then
        echo "FAIL: ${*:-(native)}: status $got, \"$line\" (wanted $want and \"$text\")"
        status=1
    else
        echo "ok: ${*:-(native)}: $line"
    fi
}

if command -v qemu-i386-static >/dev/null; then
    expect 1 "qemu-i386-static" TARNIS_PROBE_RUNNER=qemu-i386-static
else
    echo "qemu-i386-static is missing (scripts/setup.sh installs qemu-user-static): the emulator case is left out"
fi
expect 1 "does not run here" TARNIS_PROBE_RUNNER=false

line=$("$probe") && native=0 || native=$?
case $native in
    0) expect 0 "cs 0x23" ;;
    1) echo "ok: this machine does not run 32-bit code natively: $line" ;;
    *) echo "FAIL: the probe could not run: $line"; status=1 ;;
esac
wine_line=$("$probe" --wine) && wine=0 || wine=$?
if [[ $native != 0 && $wine == 0 ]] || [[ $native == 0 && $wine == 1 ]]; then
    echo "FAIL: --wine answered $wine ($wine_line) where the plain probe answered $native"
    status=1
fi
exit $status
