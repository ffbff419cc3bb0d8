#!/usr/bin/env bash
# Writes Maps/Big.txt: 201 x 201 positions, a grid of 20 x 20 rooms of 9 x 9
# squares joined into one maze (every room reachable) with a few extra doors.
# Rooms are open, roofed, pillared, courtyards or scattered with blocks. A
# generator of its own (Park-Miller) makes the same map with any awk.
set -euo pipefail
cd "$(dirname "$0")/.."
awk -v rooms=20 -v seed="${1:-2024}" '
function rnd(n) { seed = (seed * 16807) % 2147483647; return int(seed / 2147483647 * n) }
function put(r, c, ch) { m[r, c] = ch }
BEGIN {
  size = rooms * 10 + 1
  for (r = 0; r < size; r++)
    for (c = 0; c < size; c++)
      m[r, c] = (r % 10 == 0 || c % 10 == 0) ? "#" : " "
  for (R = 0; R < rooms; R++) {
    for (C = 0; C < rooms; C++) {
      top = R * 10; left = C * 10
      kind = rnd(5)
      for (i = 1; i <= 9; i++) {
        for (j = 1; j <= 9; j++) {
          ch = " "
          if (kind == 1) ch = "^"
          else if (kind == 2 && i % 3 == 2 && j % 3 == 2 && !(i == 5 && j == 5)) ch = "o"
          else if (kind == 3 && (i <= 2 || i >= 8 || j <= 2 || j >= 8)) ch = "^"
          else if (kind == 4 && (i == 3 || i == 7) && (j == 3 || j == 7)) ch = "0"
          put(top + i, left + j, ch)
        }
      }
      # One door east or south from every room makes a spanning tree; the
      # east and south edges of the grid leave one choice.
      east = (C < rooms - 1); south = (R < rooms - 1)
      if (east && south) { if (rnd(2)) south = 0; else east = 0 }
      if (east || (C < rooms - 1 && rnd(4) == 0)) put(top + 5, left + 10, " ")
      if (south || (R < rooms - 1 && rnd(4) == 0)) put(top + 10, left + 5, " ")
    }
  }
  put(int(rooms / 2) * 10 + 5, int(rooms / 2) * 10 + 5, "@")
  for (r = 0; r < size; r++) {
    line = ""
    for (c = 0; c < size; c++) line = line m[r, c]
    print line
  }
}' > Maps/Big.txt
