#!/usr/bin/env bash
# The Windows programs are linked statically: each build imports only DLLs
# every Windows has (the system's own and its C runtime), never a MinGW one
# a player would lack. And only the system's protected ("known") DLLs, which
# Windows takes from the system folder whatever lies beside the program: a
# DLL of another system name (VERSION, WINMM) dropped into the game folder
# would be loaded in place of the system's. Such DLLs are loaded from the
# system folder when first used (platform/win32/SystemLibraries.h).
#
#   imports.sh <objdump> <program.exe> [<objdump> <program.exe> ...]
set -euo pipefail
allowed=" ADVAPI32.DLL GDI32.DLL KERNEL32.DLL MSVCRT.DLL SHELL32.DLL USER32.DLL VERSION.DLL WINMM.DLL "
# HKLM\SYSTEM\CurrentControlSet\Control\Session Manager\KnownDLLs of Windows
# 7 to 11 (the entries every one of them has), with ntdll, always the system's.
known=" ADVAPI32.DLL COMDLG32.DLL GDI32.DLL IMAGEHLP.DLL IMM32.DLL KERNEL32.DLL MSCTF.DLL MSVCRT.DLL NORMALIZ.DLL
 NSI.DLL NTDLL.DLL OLE32.DLL OLEAUT32.DLL PSAPI.DLL RPCRT4.DLL SETUPAPI.DLL SHELL32.DLL SHLWAPI.DLL USER32.DLL
 WLDAP32.DLL WS2_32.DLL "
known=${known//$'\n'/}
status=0
while (($# >= 2)); do
    objdump=$1 exe=$2; shift 2
    [[ -f $exe ]] || { echo "FAIL: no $exe (make win64 and make win32 build it)"; status=1; continue; }
    mapfile -t dlls < <("$objdump" -p "$exe" | sed -n 's/^[[:space:]]*DLL Name: //p' | tr '[:lower:]' '[:upper:]')
    # An empty list means the table was not read, not that nothing is imported.
    [[ " ${dlls[*]} " == *" KERNEL32.DLL "* ]] || { echo "FAIL: $exe: no import table read"; status=1; continue; }
    for dll in "${dlls[@]}"; do
        if [[ $allowed != *" $dll "* ]]; then
            echo "FAIL: $exe imports $dll"; status=1
        elif [[ $known != *" $dll "* ]]; then
            echo "FAIL: $exe imports $dll, which Windows looks for beside the program first"; status=1
        fi
    done
    echo "$exe imports: ${dlls[*]}"
done
exit $status
