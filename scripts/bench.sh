#!/usr/bin/env bash
# Runs every benchmark of the release build; each prints its ratio against a
# baseline measured in the same run.
set -euo pipefail
cd "$(dirname "$0")/.."
for bin in build/release/bench/bench_*; do
  [[ -x "$bin" ]] || continue
  echo "== ${bin##*/}"
  "$bin"
done
