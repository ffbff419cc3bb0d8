// Start-up placement of the bots into free cells.
#pragma once

#include <cstdint>

// Seeds the generator and places walkers 1 and up; may lower WalkerCount.
// Called by start-up after BuildMaze.
void PlaceBots();

// None of walkers 0..n-1 holds cell Cell.
bool CellFree(int32_t n, int32_t Cell);

// Walker i touches one of walkers 0..i-1.
bool TouchesEarlier(int32_t i);
