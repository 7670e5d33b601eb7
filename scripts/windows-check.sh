#!/usr/bin/env bash
# Compiles every OS-free file of platform/ (formats/ too), launcher/, skin/
# and talktable/ for 64-bit Windows with <windows.h> included first, as a Windows backend
# file includes it: the framework's names must live beside the system's.
# Syntax only; nothing is linked or run.
set -euo pipefail
root=${1:-$(cd "$(dirname "$0")/.." && pwd)}
cd "$root"
cxx=${TARNIS_MINGW_CXX:-x86_64-w64-mingw32-g++-posix}
command -v "$cxx" >/dev/null || { echo "windows-check: $cxx not found (scripts/setup.sh installs it)" >&2; exit 1; }

# The OS-free files: everything of those folders but the Linux backend.
mapfile -t files < <(ls platform/*.h platform/*.cpp platform/internal/*.h \
                        platform/formats/*.h platform/formats/*.cpp platform/formats/internal/*.h \
                        launcher/*.h launcher/*.cpp skin/*.h skin/*.cpp talktable/*.h talktable/*.cpp)

flags=(-std=c++20 -Wall -Wextra -Werror)
# <windows.h> is parsed once, into a precompiled header that every file then
# starts with: a few seconds each otherwise.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
printf '#include <windows.h>\n' > "$work/first.h"
"$cxx" "${flags[@]}" -x c++-header "$work/first.h" -o "$work/first.h.gch"

export cxx work
printf '%s\0' "${files[@]}" | xargs -0 -n 4 -P "${TARNIS_CHECK_JOBS:-2}" bash -c '
  status=0
  for f in "$@"; do
    if ! printf "#include \"%s\"\n" "$f" | "$cxx" '"${flags[*]}"' -I. -x c++ -include "$work/first.h" -fsyntax-only -; then
      echo "windows-check: $f does not compile with <windows.h> first" >&2
      status=1
    fi
  done
  exit $status' check && echo "windows-check: ${#files[@]} files compile with <windows.h> first"
