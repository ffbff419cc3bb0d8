// The six textures as uploaded to GL.
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "app/reset.h"
#include "common/random.h"
#include "common/settings.h"
#include "maze/textures.h"
#include "support/gl_context.h"

namespace {

// Uploads the six textures in both settings of Textured, reads each back from GL and compares its
// bytes with a pattern or with a checker rebuilt from the palette. The fixture supplies a GL
// context, a fixed seed and known colours, and ends by checking for GL errors. Reading a texture
// back also leaves it bound, which the parameter queries in the test rely on.
std::vector<uint8_t> TextureImage(int i)
{
    std::vector<uint8_t> img(TexSize * TexSize * 4);
    glBindTexture(GL_TEXTURE_2D, Textures[i]);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, img.data());
    return img;
}

// Texture i takes palette entries 2i - 1 and 2i, so texture 6 uses 11 and 12. The call overwrites
// TexelBuffer, hence the returned copy.
std::vector<uint8_t> CheckerOf(int i)
{
    MakeCheckerImage(Palette[2 * i - 1], Palette[2 * i]);
    return {TexelBuffer, TexelBuffer + sizeof TexelBuffer};
}

bool IsPattern(const std::vector<uint8_t>& img)
{
    // Column 15 is light mortar, texel (0, 0) red noise with green 60.
    return img[15 * 4] == 200 && img[15 * 4 + 1] == 200 && img[1] == 60 && img[0] >= 150 && img[0] <= 209;
}

class TextureUpload : public ::testing::Test {
protected:
    // As a member it is built before SetUp and destroyed after TearDown, so glGetError still has a
    // context.
    TTestGLContext Ctx{64, 64};

    void SetUp() override
    {
        ResetAllGlobals();
        RandSeed = 7;
        // Red is i / 12, different for each entry, so a checker made from the wrong pair cannot
        // match.
        for (int i = 1; i <= 12; ++i)
            Palette[i] = {i / 12.0, 1.0 - i / 12.0, (i % 3) / 2.0, 1.0};
    }
    void TearDown() override { EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR)); }
};

TEST_F(TextureUpload, WallsArePatternedOnlyWhenTextured)
{
    for (bool textured : {true, false}) {
        SCOPED_TRACE(testing::Message() << "textured " << textured);
        Textured = textured;
        CreateTextures();
        std::set<uint32_t> names(Textures.begin(), Textures.end());
        EXPECT_EQ(names.size(), 6u);
        EXPECT_EQ(names.count(0u), 0u);
        std::vector<std::vector<uint8_t>> images;
        for (int i = 1; i <= 6; ++i) {
            images.push_back(TextureImage(i));
            // Textures 5 and 6 are checkers in both settings.
            if (textured && i <= 4)
                EXPECT_TRUE(IsPattern(images.back())) << "texture " << i;
            else
                EXPECT_EQ(images.back(), CheckerOf(i)) << "texture " << i;
            GLint mag = 0, min = 0, wrapS = 0, wrapT = 0;
            glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, &mag);
            glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &min);
            glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, &wrapS);
            glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, &wrapT);
            EXPECT_EQ(mag, GL_LINEAR);
            EXPECT_EQ(min, GL_LINEAR);
            EXPECT_EQ(wrapS, GL_REPEAT);
            EXPECT_EQ(wrapT, GL_REPEAT);
        }
        if (textured) {
            for (int i = 1; i < 4; ++i)
                EXPECT_NE(images[i - 1], images[i]) << "each wall texture has its own noise";
        }
        DeleteTextures();
        for (int i = 1; i <= 6; ++i)
            EXPECT_FALSE(glIsTexture(Textures[i])) << "texture " << i;
    }
}

}  // namespace
