#!/usr/bin/env bash
# Runs every libFuzzer target for a bounded time, starting from its seed corpus.
# New inputs go to build/fuzz/corpus/<name>; crashes to build/fuzz/crashes;
# each target's whole output to build/fuzz/logs/<name>.log. A target that
# finds something does not stop the others: each is reported, and the script
# fails at the end when any of them found something.
set -uo pipefail
cd "$(dirname "$0")/.." || exit 1
seconds=${1:-60}
mkdir -p build/fuzz/crashes build/fuzz/logs
# One-time allocations of system libraries (fontconfig's, for the fonts of
# the targets that draw text) are no leak of ours: the same list as the
# sanitizer test run.
export LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp:print_suppressions=0${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
found=()
for bin in build/fuzz/fuzz/fuzz_*; do
  [[ -x "$bin" ]] || continue
  name=${bin##*/fuzz_}
  mkdir -p "build/fuzz/corpus/$name"
  log=build/fuzz/logs/$name.log
  echo "== $name ($seconds s)"
  if "$bin" -max_total_time="$seconds" -artifact_prefix="build/fuzz/crashes/$name-" \
      "build/fuzz/corpus/$name" "fuzz/corpus/$name" >"$log" 2>&1; then
    # The last status line: runs, coverage, features, corpus.
    grep -E '^#[0-9]+' "$log" | tail -n 1
  else
    found+=("$name")
    echo "FOUND: $name (see $log)"
    grep -E 'ERROR:|SUMMARY:|Test unit written' "$log" | head -n 5
  fi
done
if [[ ${#found[@]} -gt 0 ]]; then
  echo "fuzz: findings in ${found[*]}"
  exit 1
fi
echo "fuzz: every target ran without a finding"
