#!/usr/bin/env bash
# The Windows launcher's start-up under Wine (bench/wine/): tarnis-launcher.exe
# (x86_64, in the demo game folder) against a bare Win32 program showing the
# same background, both built by the win64 preset, watched through the X
# server (under Xvfb when there is no display); where this machine runs 32-bit
# Windows programs (scripts/probe-32bit.sh --wine), the i686 launcher players
# get and the i686 bare program (win32 preset) beside them, else one line says
# why not. Prints the size of both launchers (x86_64 and i686) first.
#
# One Wine prefix for the benchmarks, made once (build/release/bench/wineprefix,
# kept for the next run, shared with scripts/bench.sh's click with the real Wine), and its server kept running across all the starts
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
bare32=build/win32/bench/startup_bare_win32.exe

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

# The benchmarks' one prefix (scripts/bench.sh clicks in it too).
source scripts/wine-prefix.sh
use_wine_prefix "$PWD/$build/bench/wineprefix" .tarnis-bench-ready ||
  { echo "== startup under Wine: no Wine prefix could be made (see $build/bench/wineprefix.log)"; exit 0; }

# The 64-bit programs through Wine's 64-bit loader.
wine64=$(wine64_loader)
args=(--game "$game" --bare "$bare" --runs "${WINE_STARTUP_RUNS:-20}" --wine "$wine64")
if probe=$(scripts/probe-32bit.sh --wine); then
  if [[ -f $exe32 && -f $bare32 ]]; then
    # In a game folder of its own, as it finds its game through its own path.
    "$build/tools/demogame/demogame" "$here/game-i686" >/dev/null
    cp -f "$exe32" "$here/game-i686/tarnis-launcher.exe"
    args+=(--i686 "$here/game-i686/tarnis-launcher.exe" --bare-i686 "$bare32" --wine-i686 wine)
  else
    echo "== the i686 launcher: not built (make win32)"
  fi
else
  echo "== the i686 launcher is not timed: $probe"
fi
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
