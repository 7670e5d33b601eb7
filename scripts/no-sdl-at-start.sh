#!/usr/bin/env bash
# Each program given names no SDL library in its dynamic section (DT_NEEDED),
# so the loader opens none at its start; the framework opens SDL with dlopen
# when it needs it (platform/sdl/SdlApi.h). Fails naming the program and the
# library, or when a dynamic section cannot be read.
set -euo pipefail
status=0
for program in "$@"; do
    section=$(readelf -d "$program")
    if ! grep -q '(NEEDED)' <<<"$section"; then
        echo "no-sdl-at-start: $program: no libraries needed, or no dynamic section read" >&2
        status=1
        continue
    fi
    if sdl=$(grep -i '(NEEDED).*sdl' <<<"$section"); then
        echo "no-sdl-at-start: $program loads SDL at its start:" >&2
        echo "$sdl" >&2
        status=1
    fi
done
[[ $status -eq 0 ]] && echo "no-sdl-at-start: none of $# programs names an SDL library"
exit $status
