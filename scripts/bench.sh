#!/usr/bin/env bash
# Runs every benchmark of the release build; each prints its ratio against a
# baseline measured in the same run. Then the start-up benchmark, which
# watches the launcher's window through the X server (under Xvfb when there
# is no display).
#
#   TARNIS_BUILD=<build folder>   (default build/release)
#   STARTUP_ROUNDS=N STARTUP_RUNS=N STARTUP_CLICKS=N   (default 3, 30 and 20)
#   STARTUP_ALSO=<launcher>   another build to time beside this one
#   STARTUP_WINE_CLICKS=N   clicks with the real Wine, each way (default 10; 0: none)
#   ATSPI_RUNS=N   launcher starts with and without the screen readers' bridge (default 5)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${TARNIS_BUILD:-build/release}
for bin in "$build"/bench/bench_*; do
  [[ -x "$bin" ]] || continue
  echo "== ${bin##*/}"
  "$bin"
done

# The screen readers' bridge with the accessibility bus on (its own session).
if /usr/bin/python3 -c "import gi; gi.require_version('Atspi', '2.0')" 2>/dev/null &&
   [[ -x /usr/libexec/at-spi-bus-launcher ]] && command -v dbus-daemon >/dev/null; then
  echo "== atspi"
  atspi_game=$build/bench/atspi-game
  "$build/tools/demogame/demogame" "$atspi_game" >/dev/null
  cp -f "$build/tarnis-launcher" "$atspi_game/tarnis-launcher"
  if [[ -n "${DISPLAY:-}" ]]; then
    /usr/bin/python3 bench/atspi/atspi_bench.py "$atspi_game" "${ATSPI_RUNS:-5}" 2>/dev/null
  else
    xvfb-run -a -s "-screen 0 1280x1024x24" /usr/bin/python3 bench/atspi/atspi_bench.py "$atspi_game" "${ATSPI_RUNS:-5}" 2>/dev/null
  fi
else
  echo "== atspi: no accessibility bus here (at-spi2-core, dbus, python3-pyatspi)"
fi

startup=$build/bench/startup
if [[ ! -x $startup/startup_bench ]]; then
  echo "== startup: not built (Xlib or XTest missing)"
  exit 0
fi
echo "== startup"
game=$startup/game
# 64-bit programs: the click with the real Wine runs them with wine64.
"$build/tools/demogame/demogame" "$game" --arch x86_64 >/dev/null
# A copy, not a link: the launcher finds its game folder through its own path.
cp -f "$build/tarnis-launcher" "$game/tarnis-launcher"
args=(--game "$game" --rounds "${STARTUP_ROUNDS:-3}" --runs "${STARTUP_RUNS:-30}" --clicks "${STARTUP_CLICKS:-20}")
# The launcher once more without its sound library: SDL cannot be loaded from there.
if [[ -e $build/tests/support/no-sdl/libSDL2-2.0.so.0 ]]; then
  args+=(--no-sdl "$build/tests/support/no-sdl")
fi
if [[ -n "${STARTUP_ALSO:-}" ]]; then
  # In a game folder of its own, as it finds its game through its own path.
  "$build/tools/demogame/demogame" "$startup/game-also" >/dev/null
  cp -f "$STARTUP_ALSO" "$startup/game-also/tarnis-launcher"
  args+=(--also "$startup/game-also/tarnis-launcher")
fi
# The click with the real Wine: the benchmarks' prefix in the build
# folder, made once (its first start is not what a player's every start costs).
source scripts/wine-prefix.sh
wine64=$(wine64_loader)
[[ $wine64 == wine ]] && wine64=
if [[ -n $wine64 && ${STARTUP_WINE_CLICKS:-10} -gt 0 ]]; then
  # The benchmarks' one prefix (scripts/bench-windows.sh times in it too),
  # made in a subshell: the launcher's other starts here name no prefix.
  prefix=$(realpath -m "$build/bench/wineprefix")
  if (unset DISPLAY; use_wine_prefix "$prefix" .tarnis-bench-ready); then
    args+=(--wine "$wine64" --wine-prefix "$prefix" --wine-clicks "${STARTUP_WINE_CLICKS:-10}")
  else
    echo "(no Wine prefix could be made: the click with the real Wine is left out)"
  fi
fi
rc=0
if [[ -n "${DISPLAY:-}" ]]; then
  "$startup/startup_bench" "${args[@]}" || rc=$?
else
  xvfb-run -a -s "-screen 0 1280x1024x24" "$startup/startup_bench" "${args[@]}" || rc=$?
fi
# The prefix's server is not left running.
if [[ -n ${prefix:-} ]]; then
  WINEPREFIX=$prefix "$(dirname "$wine64")/wineserver" -k 2>/dev/null || true
fi
exit $rc
