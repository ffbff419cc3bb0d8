// The palette and the two image makers. No GL here: the images are plain
// bytes in TexelBuffer, uploaded by CreateTextures.
#include "maze/textures.h"

#include <algorithm>

#include "common/random.h"
#include "common/settings.h"

void RandomColor(TColor4& Color)
{
    // Dark colours (sum of the channels 1.0 or less) are drawn again.
    do {
        Color.r = RandomReal();
        Color.g = RandomReal();
        Color.b = RandomReal();
        Color.a = 1.0;
    } while (Color.r + Color.g + Color.b <= 1.0);
}

void RecolorPalette()
{
    switch (Random(3)) {
    case 0:  // every checker black and white
        for (int i = 1; i <= 6; ++i) {
            Palette[2 * i - 1] = {0.0, 0.0, 0.0, 1.0};
            Palette[2 * i] = {1.0, 1.0, 1.0, 1.0};
        }
        break;
    case 1:  // every entry its own colour
        for (auto& c : Palette)
            RandomColor(c);
        break;
    default: {  // one pair shared by all six checkers
        TColor4 A, B;
        RandomColor(A);
        RandomColor(B);
        for (int i = 1; i <= 6; ++i) {
            Palette[2 * i - 1] = B;
            Palette[2 * i] = A;
        }
        break;
    }
    }
}

namespace {

void PutTexel(int x, int y, uint8_t r, uint8_t g, uint8_t b)
{
    uint8_t* p = &TexelBuffer[(y * TexSize + x) * 4];
    p[0] = r;
    p[1] = g;
    p[2] = b;
    p[3] = 255;
}

// A colour channel as a byte: times 255, rounded half to even, kept in 0..255
// so that a component slightly out of range cannot wrap around.
uint8_t ChannelByte(double c)
{
    return static_cast<uint8_t>(std::clamp<int64_t>(RoundHalfEven(c * 255.0), 0, 255));
}

}  // namespace

void MakePatternImage()
{
    // Light columns 15 and 31 and half rows 7 and 23 are the mortar; every
    // other texel gets its own red noise, drawn row by row.
    for (int y = 0; y < TexSize; ++y)
        for (int x = 0; x < TexSize; ++x) {
            bool light = x == 31 || x == 15 || (y == 23 && x >= 15) || (y == 7 && x < 15);
            if (light)
                PutTexel(x, y, 200, 200, 200);
            else
                PutTexel(x, y, static_cast<uint8_t>(150 + Random(60)), 60, 0);
        }
}

void MakeCheckerImage(const TColor4& C1, const TColor4& C2)
{
    const uint8_t c1[3] = {ChannelByte(C1.r), ChannelByte(C1.g), ChannelByte(C1.b)};
    const uint8_t c2[3] = {ChannelByte(C2.r), ChannelByte(C2.g), ChannelByte(C2.b)};
    for (int y = 0; y < TexSize; ++y)
        for (int x = 0; x < TexSize; ++x) {
            const uint8_t* c = (((x / 4) + (y / 4)) % 2 == 0) ? c2 : c1;
            PutTexel(x, y, c[0], c[1], c[2]);
        }
}
