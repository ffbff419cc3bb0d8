#!/usr/bin/env bash
# Fails unless the Windows program imports only DLLs that every Windows has.
set -euo pipefail
exe="$1"
system="gdi32.dll glu32.dll kernel32.dll msvcrt.dll iphlpapi.dll ole32.dll oleaut32.dll opengl32.dll shell32.dll user32.dll winmm.dll ws2_32.dll"
dlls=$(x86_64-w64-mingw32-objdump -p "$exe" | sed -n 's/^[[:space:]]*DLL Name: //p' | tr 'A-Z' 'a-z')
[ -n "$dlls" ] || { echo "$exe: no imports found" >&2; exit 1; }
status=0
for d in $dlls; do
  case " $system " in
    *" $d "*) ;;
    *) echo "$exe imports $d, which is not a system DLL" >&2; status=1 ;;
  esac
done
exit $status
