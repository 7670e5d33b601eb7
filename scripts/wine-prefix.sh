# shellcheck shell=bash
# Sourced by whatever makes a Wine prefix of ours: the Wine tests that are
# shell scripts, the benchmarks and the demo. The Wine tests of a run share
# one prefix, made by whichever of them starts first: the end-to-end suites
# (tests/e2e/WineSession.cpp) and these scripts alike. They agree on how: one
# maker at a time under flock on <prefix>.lock, and the marker
# <prefix>/.tarnis-e2e-ready written once wineboot has finished; where Wine
# has its 32-bit loader, a prefix without syswow64/kernel32.dll is made
# again. A change to either must be made in WineSession::PreparePrefix too.

# Names the prefix for the Wine programs started after it and makes it if it
# is not made yet (the marker: .tarnis-e2e-ready, or the name given); fails
# (with <prefix>.log holding why) when it cannot be made.
#   use_wine_prefix <prefix> [<marker>]
use_wine_prefix() {
    local prefix=$1 ready=$1/${2:-.tarnis-e2e-ready}
    export WINEPREFIX=$prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
    mkdir -p "$(dirname "$prefix")"
    (
        flock 9
        # A prefix made before Wine had its 32-bit loader has no WoW64 half
        # (syswow64): made again, once, so that 32-bit programs run in it.
        if [[ -f $ready && -x /usr/lib/wine/wine &&
              ! -f $prefix/drive_c/windows/syswow64/kernel32.dll ]]; then
            rm -rf "$prefix"
        fi
        if [[ ! -f $ready ]]; then
            mkdir -p "$prefix"
            timeout 300 wineboot -i >"$prefix.log" 2>&1 && timeout 120 wineserver -w && touch "$ready"
        fi
    ) 9>"$prefix.lock"
    [[ -f $ready ]]
}

# Wine's 64-bit loader, for the 64-bit programs: /usr/bin/wine starts the
# 32-bit loader whenever wine32 is installed, which a kernel without 32-bit
# support cannot run, while wine64 runs 64-bit programs either way (Debian
# keeps it off the PATH, in /usr/lib/wine).
wine64_loader() {
    if command -v wine64 >/dev/null; then
        command -v wine64
    elif [[ -x /usr/lib/wine/wine64 ]]; then
        echo /usr/lib/wine/wine64
    else
        echo wine
    fi
}
