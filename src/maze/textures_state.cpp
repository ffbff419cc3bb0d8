// The palette, texture names and scratch image.
#include "maze/textures.h"

#include <cstring>

Array1<TColor4, 12> Palette{};
Array1<uint32_t, 6> Textures{};
uint8_t TexelBuffer[TexSize * TexSize * 4];

void ResetTextureGlobals()
{
    Palette = {};
    Textures = {};
    std::memset(TexelBuffer, 0, sizeof TexelBuffer);
}
