#!/usr/bin/env bash
# Cross-builds the Windows program with warnings as errors into the folder $2
# (from the sources in $1), and beside it the tests' stand-ins winmm.dll and
# xinput1_4.dll and read-box.exe, which reads a message box's text.
set -euo pipefail
src="$1"
out="$2"
cmake -S "$src" -B "$out" -DCMAKE_TOOLCHAIN_FILE="$src/windows/mingw-w64-x86_64.cmake" \
  -DCMAKE_BUILD_TYPE=Release -DQUANDOR_WERROR=ON >/dev/null
cmake --build "$out" -j 4
mkdir -p "$out/frozen-winmm"
x86_64-w64-mingw32-gcc-posix -O2 -Wall -Wextra -Werror -shared -s \
  -o "$out/frozen-winmm/winmm.dll" "$src/tests/wine/frozen_winmm.c"
mkdir -p "$out/stand-in-xinput"
x86_64-w64-mingw32-gcc-posix -O2 -Wall -Wextra -Werror -shared -s \
  -o "$out/stand-in-xinput/xinput1_4.dll" "$src/tests/wine/stand_in_xinput.c"
x86_64-w64-mingw32-gcc-posix -O2 -Wall -Wextra -Werror -municode -mwindows -s \
  -o "$out/read-box.exe" "$src/tests/wine/read_box.c"
