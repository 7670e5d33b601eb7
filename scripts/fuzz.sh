#!/usr/bin/env bash
# Runs every libFuzzer target for a bounded time, starting from its seed corpus.
# New inputs go to build/fuzz/corpus/<name>; crashes to build/fuzz/crashes.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
mkdir -p build/fuzz/crashes
for bin in build/fuzz/fuzz/fuzz_*; do
  name=${bin##*/fuzz_}
  mkdir -p "build/fuzz/corpus/$name"
  echo "== $name ($seconds s)"
  "$bin" -max_total_time="$seconds" -artifact_prefix=build/fuzz/crashes/ \
    "build/fuzz/corpus/$name" "fuzz/corpus/$name" 2>&1 | tail -n 3
done
