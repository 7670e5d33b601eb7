# shellcheck shell=bash
# Sourced by the Wine tests that are shell scripts. The Wine tests of a run
# share one prefix, made by whichever of them starts first: the end-to-end
# suites (tests/e2e/WineSession.cpp) and these scripts alike. They agree on
# how: one maker at a time under flock on <prefix>.lock, and the marker
# <prefix>/.tarnis-e2e-ready written once wineboot has finished. A change to
# either must be made in WineSession::PreparePrefix too.

# Names the prefix for the Wine programs started after it and makes it if no
# test of the run has yet; fails (with <prefix>.log holding why) when it
# cannot be made.
#   use_wine_prefix <prefix>
use_wine_prefix() {
    local prefix=$1
    export WINEPREFIX=$prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
    mkdir -p "$(dirname "$prefix")"
    (
        flock 9
        if [[ ! -f $prefix/.tarnis-e2e-ready ]]; then
            mkdir -p "$prefix"
            timeout 300 wineboot -i >"$prefix.log" 2>&1 && timeout 120 wineserver -w && touch "$prefix/.tarnis-e2e-ready"
        fi
    ) 9>"$prefix.lock"
    [[ -f $prefix/.tarnis-e2e-ready ]]
}
