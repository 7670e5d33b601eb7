#!/usr/bin/env bash
# The Windows launcher's start-up under Wine (bench/wine/): tarnis-launcher.exe
# (x86_64, in the demo game folder) against a bare Win32 program showing the
# same background, both built by the win64 preset, watched through the X
# server (under Xvfb when there is no display). Prints the size of both
# launchers (x86_64 and i686) first.
#
# One Wine prefix for the run, made once (build/release/bench/wine/wineprefix,
# kept for the next run), and its server kept running across all the starts
# (`wineserver -p`), ended at the end.
#
#   TARNIS_BUILD=<build folder>   (default build/release)
#   WINE_STARTUP_RUNS=N           (default 20)
#   STARTUP_ALSO_EXE=<another tarnis-launcher.exe>   another build to time beside this one
set -euo pipefail
cd "$(dirname "$0")/.."
if [[ -z "${DISPLAY:-}" ]]; then
  exec xvfb-run -a -s "-screen 0 1280x1024x24" "$0" "$@"
fi
build=${TARNIS_BUILD:-build/release}
here=$build/bench/wine
exe64=build/win64/tarnis-launcher.exe
exe32=build/win32/tarnis-launcher.exe
bare=build/win64/bench/startup_bare_win32.exe

echo "== Windows launcher"
for exe in "$exe64" "$exe32"; do
  if [[ -f $exe ]]; then
    printf '%-36s %9d bytes (%s KiB)\n' "$exe" "$(stat -c %s "$exe")" "$(( ($(stat -c %s "$exe") + 512) / 1024 ))"
  else
    echo "$exe: not built (make win64 / make win32)"
  fi
done
if [[ ! -x $here/startup_wine_bench || ! -f $exe64 || ! -f $bare ]]; then
  echo "== startup under Wine: not built (needs the release and win64 presets, Xlib and XTest)"
  exit 0
fi
command -v wine >/dev/null || { echo "== startup under Wine: Wine is missing"; exit 0; }

echo "== startup under Wine"
game=$here/game
"$build/tools/demogame/demogame" "$game" >/dev/null
# A copy, not a link: the launcher finds its game folder through its own path.
cp -f "$exe64" "$game/tarnis-launcher.exe"

export WINEPREFIX=$PWD/$here/wineprefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
if [[ ! -f $WINEPREFIX/.tarnis-bench-ready ]]; then
  mkdir -p "$WINEPREFIX"
  timeout 300 wineboot -i >"$WINEPREFIX.log" 2>&1 && timeout 120 wineserver -w
  touch "$WINEPREFIX/.tarnis-bench-ready"
fi

args=(--game "$game" --bare "$bare" --runs "${WINE_STARTUP_RUNS:-20}")
if [[ -n "${STARTUP_ALSO_EXE:-}" ]]; then
  # In a game folder of its own, as it finds its game through its own path.
  "$build/tools/demogame/demogame" "$here/game-also" >/dev/null
  cp -f "$STARTUP_ALSO_EXE" "$here/game-also/tarnis-launcher.exe"
  args+=(--also "$here/game-also/tarnis-launcher.exe")
fi
# The prefix's server stays up across every start, and goes at the end.
wineserver -p
trap 'wineserver -k >/dev/null 2>&1 || true' EXIT
"$here/startup_wine_bench" "${args[@]}"
