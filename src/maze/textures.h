// Procedural textures: a random twelve-colour palette, a brick pattern and
// two-colour checkers, painted into a 32 x 32 RGBA scratch image.
#pragma once

#include <cstdint>

#include "common/types.h"

enum : int { TexSize = 32 };

extern Array1<TColor4, 12> Palette;   // texture i uses entries 2i-1 and 2i
extern Array1<uint32_t, 6> Textures;  // GL texture names, numbered like a cell's faces
extern uint8_t TexelBuffer[TexSize * TexSize * 4];  // row 0 first, RGBA per texel

// A random opaque colour with r + g + b > 1.
void RandomColor(TColor4& Color);

// Refills all twelve palette entries by one of three schemes drawn at random.
// Called by start-up and by the Space key.
void RecolorPalette();

// Brick pattern with light mortar and red noise (150..209).
void MakePatternImage();

// 8 x 8 squares of 4 x 4 texels; texel (0, 0) has C2.
void MakeCheckerImage(const TColor4& C1, const TColor4& C2);

// Generates and uploads the six textures from Palette and Textured. Needs a
// current GL context; called by CreateRenderContext.
void CreateTextures();

// Deletes the six textures; called by DestroyRenderContext.
void DeleteTextures();

void ResetTextureGlobals();
