#!/usr/bin/env bash
# The Windows launcher is linked statically: each build imports only DLLs
# every Windows has (the system's own and its C runtime), never a MinGW one
# a player would lack.
#
#   imports.sh <objdump> <program.exe> [<objdump> <program.exe> ...]
set -euo pipefail
allowed=" ADVAPI32.DLL GDI32.DLL KERNEL32.DLL MSVCRT.DLL SHELL32.DLL USER32.DLL VERSION.DLL WINMM.DLL "
status=0
while (($# >= 2)); do
    objdump=$1 exe=$2; shift 2
    [[ -f $exe ]] || { echo "FAIL: no $exe (make win64 and make win32 build it)"; status=1; continue; }
    mapfile -t dlls < <("$objdump" -p "$exe" | sed -n 's/^[[:space:]]*DLL Name: //p' | tr '[:lower:]' '[:upper:]')
    # An empty list means the table was not read, not that nothing is imported.
    [[ " ${dlls[*]} " == *" KERNEL32.DLL "* ]] || { echo "FAIL: $exe: no import table read"; status=1; continue; }
    for dll in "${dlls[@]}"; do
        [[ $allowed == *" $dll "* ]] || { echo "FAIL: $exe imports $dll"; status=1; }
    done
    echo "$exe imports: ${dlls[*]}"
done
exit $status
