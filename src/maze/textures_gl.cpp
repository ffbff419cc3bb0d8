// Uploading the six maze textures to the current GL context.
#include <GL/gl.h>

#include "common/settings.h"
#include "maze/textures.h"

void CreateTextures()
{
    glGenTextures(6, &Textures[1]);
    for (int i = 1; i <= 6; ++i) {
        glBindTexture(GL_TEXTURE_2D, Textures[i]);
        // The four wall textures are patterned when Textured; floors and
        // ceilings are always checkers.
        if (Textured && i <= 4)
            MakePatternImage();
        else
            MakeCheckerImage(Palette[2 * i - 1], Palette[2 * i]);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, TexSize, TexSize, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                     TexelBuffer);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    }
}

void DeleteTextures()
{
    glDeleteTextures(6, &Textures[1]);
}
