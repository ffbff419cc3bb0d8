// The benchmarks' start: the whole program on the headless backend in a
// folder with a Maps folder, 1280 x 720, the same bots in the same places
// on every run, a few ticks run.
#pragma once

#include <filesystem>

void StartProgramIn(const std::filesystem::path& Folder);
