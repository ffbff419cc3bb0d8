// Frames saved at chosen ticks for the tests that compare a game with its
// playback: QUANDOR_TEST_FRAMES=DIR:T1,T2,... writes DIR/frame-T.ppm of the
// first frame drawn after tick T has completed. Unset, nothing happens.
#pragma once

#include <cstdint>

// Called by the frame after drawing, before the swap.
void DumpFrameIfWanted(uint32_t TicksDone);
