// The program's one random generator: a linear congruential sequence, so that
// runs and tests are reproducible from a known seed.
#pragma once

#include <cstdint>

// Current state; 0 at program start.
extern uint32_t RandSeed;

// Source of the seed for Randomize; the program points it at the platform
// clock, tests may point it at a fixed value.
extern uint32_t (*RandomizeSource)();

// RandSeed := 0 and the clock as the seed source, as at program start.
void ResetRandomGlobals();

// RandSeed := RandomizeSource(). Called by start-up and by the bot placement.
void Randomize();

// Advances the sequence: seed := seed * 134775813 + 1 (mod 2^32).
uint32_t NextRandSeed();

// Uniform integer 0..n-1: (new seed * n) div 2^32. Returns 0 for n <= 0 after
// still advancing the sequence.
int32_t Random(int32_t n);

// Uniform real in [0, 1): new seed / 2^32.
double RandomReal();
