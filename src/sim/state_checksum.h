// Checksums of the simulation's state, in parts, so that a playback that
// drifts can tell where: the random seed, the camera, the settings, the
// walker count and every walker's record. Plain code: no GL, no platform.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Part order: seed, camera, settings, walker count, then walkers 0..29.
enum : int { SumSeed = 0, SumCamera = 1, SumSettings = 2, SumWalkerCount = 3, SumFirstWalker = 4 };

// The parts of the state as it is now.
std::vector<uint32_t> StateChecksumParts();

// The maze as built: the map's size, every cell's centre, faces, walls,
// corner posts and pillar, every block's centre (not what is in view, which
// follows the player). A demo adds it after the other parts.
uint32_t MazeChecksum();

// What differs between a recorded checksum and one taken now, in words
// ("walker 3, the camera"); empty when they agree.
std::string DescribeChecksumDifference(const std::vector<uint32_t>& Recorded, const std::vector<uint32_t>& Now);
