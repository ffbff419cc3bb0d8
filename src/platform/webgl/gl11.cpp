// GL 1.1 and its fixed-function pipeline over WebGL 1, as far as the game
// draws: matrix stacks, immediate mode, one positional light with specular
// and colour material, linear fog, 2D textures, blending, culling, points,
// lines and read-back. See gl11.h.

#include <GL/gl.h>

#include <cmath>
#include <cstddef>
#include <cstring>
#include <vector>

#include "platform/webgl/gl11.h"

// WebGL through Emscripten's second names for the WebGL calls, since this
// file defines GL 1.1's functions under their own names.
extern "C" {
void emscripten_glEnable(GLenum);
void emscripten_glDisable(GLenum);
void emscripten_glClear(GLbitfield);
void emscripten_glClearColor(GLfloat, GLfloat, GLfloat, GLfloat);
void emscripten_glViewport(GLint, GLint, GLsizei, GLsizei);
void emscripten_glCullFace(GLenum);
void emscripten_glFrontFace(GLenum);
void emscripten_glBlendFunc(GLenum, GLenum);
void emscripten_glDepthFunc(GLenum);
void emscripten_glGenTextures(GLsizei, GLuint*);
void emscripten_glDeleteTextures(GLsizei, const GLuint*);
void emscripten_glBindTexture(GLenum, GLuint);
void emscripten_glTexImage2D(GLenum, GLint, GLint, GLsizei, GLsizei, GLint, GLenum, GLenum, const void*);
void emscripten_glTexParameteri(GLenum, GLenum, GLint);
void emscripten_glPixelStorei(GLenum, GLint);
void emscripten_glReadPixels(GLint, GLint, GLsizei, GLsizei, GLenum, GLenum, void*);
void emscripten_glActiveTexture(GLenum);
GLuint emscripten_glCreateShader(GLenum);
void emscripten_glShaderSource(GLuint, GLsizei, const char* const*, const GLint*);
void emscripten_glCompileShader(GLuint);
void emscripten_glGetShaderiv(GLuint, GLenum, GLint*);
void emscripten_glGetShaderInfoLog(GLuint, GLsizei, GLsizei*, char*);
GLuint emscripten_glCreateProgram();
void emscripten_glAttachShader(GLuint, GLuint);
void emscripten_glBindAttribLocation(GLuint, GLuint, const char*);
void emscripten_glLinkProgram(GLuint);
void emscripten_glGetProgramiv(GLuint, GLenum, GLint*);
void emscripten_glGetProgramInfoLog(GLuint, GLsizei, GLsizei*, char*);
void emscripten_glUseProgram(GLuint);
GLint emscripten_glGetUniformLocation(GLuint, const char*);
void emscripten_glUniform1i(GLint, GLint);
void emscripten_glUniform1f(GLint, GLfloat);
void emscripten_glUniform4fv(GLint, GLsizei, const GLfloat*);
void emscripten_glUniformMatrix4fv(GLint, GLsizei, GLboolean, const GLfloat*);
void emscripten_glGenBuffers(GLsizei, GLuint*);
void emscripten_glBindBuffer(GLenum, GLuint);
void emscripten_glBufferData(GLenum, long, const void*, GLenum);
void emscripten_glEnableVertexAttribArray(GLuint);
void emscripten_glVertexAttribPointer(GLuint, GLint, GLenum, GLboolean, GLsizei, const void*);
void emscripten_glDrawArrays(GLenum, GLint, GLsizei);
}

namespace {

constexpr GLenum WebArrayBuffer = 0x8892, WebStreamDraw = 0x88E0, WebVertexShader = 0x8B31,
                 WebFragmentShader = 0x8B30, WebCompileStatus = 0x8B81, WebLinkStatus = 0x8B82,
                 WebTexture0 = 0x84C0;

// A vertex as the shader takes it: eye-space position, eye-space normal,
// colour and texture coordinate.
struct TVertex {
    // The fields lie at bytes 0, 16, 28 and 44 of 52. Gl11Execute gives WebGL these offsets as
    // plain numbers, so a change here has to be made there too.
    float P[4];
    // Already through the normal matrix, but not brought to unit length: the shader does that when
    // GL_NORMALIZE is on.
    float N[3];
    float C[4];
    float T[2];
};

using TMatrix = float[16];  // column-major, as GL keeps it

// Everything a batch's drawing depends on besides its vertices.
struct TDrawState {
    // EmitPrimitive copies this whole struct for each new state, and Apply sends the differences
    // to WebGL. A new field needs a setter that marks the change, a line in Apply and, if it
    // belongs to an attribute group, one in glPopAttrib.
    float Projection[16];
    int Viewport[4];
    bool DepthTest, CullFace, Blend, Lighting, Light0, ColorMaterial, Texture2D, Fog, Normalize, PointSmooth;
    GLenum CullMode, FrontFace, BlendSrc, BlendDst, DepthFunc;
    GLuint Texture;
    // The fields from here to SceneAmbient are compared and copied as one block of memory by
    // glPopAttrib: they have to stay together, in this order.
    float LightPosition[4], LightAmbient[4], LightDiffuse[4], LightSpecular[4];
    float MatAmbient[4], MatDiffuse[4], MatSpecular[4], MatEmission[4], Shininess;
    float SceneAmbient[4];
    float FogStart, FogEnd, FogColor[4];
    float PointSize;
};

// WebGL draws no quads, quad strips or polygons, so EmitPrimitive turns every mode into one of
// these three.
enum class TPrim { Triangles, Lines, Points };

struct TCommand {
    enum Kind { Draw, Clear } Kind;
    // Several commands may share one entry, when only a clear or another kind of primitive came
    // between them.
    int State;         // index into States, for Draw
    TPrim Prim;        // for Draw
    // Counted in vertices, not bytes. Count grows as long as further primitives can join the
    // batch.
    size_t First, Count;
    GLbitfield Mask;   // for Clear
    // Copied when glClear is called, so a later glClearColor does not change a clear that is
    // already waiting.
    float Color[4];    // the clear colour, for Clear
};

// ---- the GL 1.1 state ----
struct TState {
    // The values for the next primitive; batches already gathered have their own copies in States.
    TDrawState Draw;
    GLenum MatrixMode;
    // The modelview does not reach the shader: glVertex3f applies it on the processor. The
    // projection's top is copied into Draw.
    std::vector<std::vector<float>> Stacks[2];  // modelview, projection; back() is current
    // Copied into each vertex by glVertex3f, so changing them does not start a new batch.
    float Color[4], Normal[3], Tex[2];
    float ClearColor[4];
    GLenum ColorMaterialFace, ColorMaterialMode;
    float SpotDirection[3], SpotExponent, SpotCutoff;
    // Kept for glIsEnabled and the attribute stack; no drawing depends on it.
    bool PolygonSmooth;
    int PackAlignment, UnpackAlignment;
    GLenum ReadBuffer;
    GLenum FogMode;
    GLenum Error;
};
TState S;

// The attribute stack: what glPushAttrib saved, and which groups of it.
struct TSavedAttrib {
    GLbitfield Mask;
    // The whole state is saved whatever the mask; the mask picks what comes back.
    TState State;
};
std::vector<TSavedAttrib> AttribStack;

bool Started = false;
GLuint Program = 0, Buffer = 0;
bool DrawStateChanged = true;   // the batch being gathered no longer matches S.Draw

// The frame being gathered.
std::vector<TVertex> Vertices;
// Filled only when a primitive is drawn with a changed state, so settings changed several times
// between two primitives cost one entry.
std::vector<TDrawState> States;
// Draws and clears in the order of the calls, which is the order in which Gl11Execute carries them
// out.
std::vector<TCommand> Commands;
// Deleted on WebGL's side only once no waiting batch can use them.
std::vector<GLuint> TexturesToDelete;

// Immediate mode.
bool InBegin = false;
GLenum BeginMode = 0;
std::vector<TVertex> Primitive;

// The modelview's normal matrix (inverse transpose of its 3 x 3), made when needed.
bool NormalMatrixCurrent = false;
// Stored row by row, unlike the column-major matrices elsewhere here.
float NormalMatrix[9];

// Running totals: neither Gl11Execute nor Gl11Reset sets them back.
TGl11Counts Counts{};

// Gl11Start fills this by position, so a field added here needs its name at the same place in that
// list.
struct TUniforms {
    GLint Projection, Lighting, Light0, ColorMaterial, Texture2D, Fog, Normalize, PointSmooth, Sampler;
    GLint LightPosition, LightAmbient, LightDiffuse, LightSpecular;
    GLint MatAmbient, MatDiffuse, MatSpecular, MatEmission, Shininess, SceneAmbient;
    GLint FogStart, FogEnd, FogColor, PointSize, Points;
} U;

// Sets a field of the drawing state; a change starts a new batch.
template <class T>
void Change(T& Field, T Value)
{
    // The flag is raised here but not lowered when the old value returns: setting a field and
    // putting it back still starts a batch.
    if (Field != Value)
        DrawStateChanged = true;
    Field = Value;
}

void Set4(float* D, float a, float b, float c, float d)
{
    D[0] = a;
    D[1] = b;
    D[2] = c;
    D[3] = d;
}

void Identity(float* M)
{
    std::memset(M, 0, 16 * sizeof(float));
    M[0] = M[5] = M[10] = M[15] = 1.0f;
}

// Every mode but GL_PROJECTION works on the modelview. The pointer is good only until the stack
// changes.
float* Current() { return S.Stacks[S.MatrixMode == GL_PROJECTION ? 1 : 0].back().data(); }
float* ModelView() { return S.Stacks[0].back().data(); }

// Has to follow every write to a current matrix. A new projection starts a batch, because the
// shader applies it. A new modelview does not, since the vertices gathered so far are already in
// eye space, so objects under different modelviews can share one draw call.
void MatrixChanged()
{
    if (S.MatrixMode == GL_PROJECTION) {
        std::memcpy(S.Draw.Projection, S.Stacks[1].back().data(), sizeof S.Draw.Projection);
        DrawStateChanged = true;
    } else {
        NormalMatrixCurrent = false;
    }
}

// Current = Current x B, in single precision term by term as GL's own.
void MultCurrent(const float* B)
{
    float* A = Current();
    // The product is built apart, because every element needs A's old values.
    float P[16];
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            P[j * 4 + i] = A[0 * 4 + i] * B[j * 4 + 0] + A[1 * 4 + i] * B[j * 4 + 1] + A[2 * 4 + i] * B[j * 4 + 2] +
                           A[3 * 4 + i] * B[j * 4 + 3];
    std::memcpy(A, P, sizeof P);
    MatrixChanged();
}

// R must not be V: the later rows still read all of V after the first has been written.
void Transform(const float* M, const float* V, float* R)
{
    for (int i = 0; i < 4; ++i)
        R[i] = M[0 * 4 + i] * V[0] + M[1 * 4 + i] * V[1] + M[2 * 4 + i] * V[2] + M[3 * 4 + i] * V[3];
}

void MakeNormalMatrix()
{
    const float* m = ModelView();
    // The 3 x 3 part's inverse by cofactors; its transpose maps normals.
    const float a = m[0], b = m[4], c = m[8], d = m[1], e = m[5], f = m[9], g = m[2], h = m[6], i = m[10];
    // The cofactors of the first row. They give the determinant below and are themselves the first
    // row of the result.
    const float A = e * i - f * h, B = -(d * i - f * g), C = d * h - e * g;
    const float det = a * A + b * B + c * C;
    // A matrix without an inverse gives zero normals instead of a division by zero.
    const float k = det != 0.0f ? 1.0f / det : 0.0f;
    // Rows of the inverse transpose: the cofactor matrix over the determinant.
    NormalMatrix[0] = A * k;
    // For a scale of (2, 1, 1) the determinant is 2 and the diagonal comes out as 0.5, 1, 1:
    // normals shrink where the shape is stretched, which keeps them square to the surface.
    NormalMatrix[1] = B * k;
    NormalMatrix[2] = C * k;
    NormalMatrix[3] = -(b * i - c * h) * k;
    NormalMatrix[4] = (a * i - c * g) * k;
    NormalMatrix[5] = -(a * h - b * g) * k;
    NormalMatrix[6] = (b * f - c * e) * k;
    NormalMatrix[7] = -(a * f - c * d) * k;
    NormalMatrix[8] = (a * e - b * d) * k;
    NormalMatrixCurrent = true;
}

// Null for a capability not listed: glEnable and glDisable then do nothing, glIsEnabled says
// GL_FALSE, and no error is set.
bool* EnableFlag(GLenum Cap)
{
    switch (Cap) {
    case GL_DEPTH_TEST: return &S.Draw.DepthTest;
    case GL_CULL_FACE: return &S.Draw.CullFace;
    case GL_BLEND: return &S.Draw.Blend;
    case GL_LIGHTING: return &S.Draw.Lighting;
    case GL_LIGHT0: return &S.Draw.Light0;
    case GL_COLOR_MATERIAL: return &S.Draw.ColorMaterial;
    case GL_TEXTURE_2D: return &S.Draw.Texture2D;
    case GL_FOG: return &S.Draw.Fog;
    case GL_NORMALIZE: return &S.Draw.Normalize;
    case GL_POINT_SMOOTH: return &S.Draw.PointSmooth;
    case GL_POLYGON_SMOOTH: return &S.PolygonSmooth;
    default: return nullptr;
    }
}

// Adds the finished primitive's vertices to the frame as triangles, lines or points.
void EmitPrimitive()
{
    // Each case lists the order in which the gathered vertices are to be repeated. The lists go by
    // the modes' own rules, and vertices left over at the end are dropped.
    const size_t n = Primitive.size();
    TPrim prim = TPrim::Triangles;
    // Kept between primitives: a frame has tens of thousands of them.
    static std::vector<size_t> order;
    order.clear();
    switch (BeginMode) {
    case GL_POINTS:
        prim = TPrim::Points;
        for (size_t i = 0; i < n; ++i)
            order.push_back(i);
        break;
    case GL_LINES:
        prim = TPrim::Lines;
        // Five vertices give 0-1 and 2-3; the fifth has no partner.
        for (size_t i = 0; i + 1 < n; i += 2)
            order.insert(order.end(), {i, i + 1});
        break;
    case GL_LINE_STRIP:
    case GL_LINE_LOOP:
        prim = TPrim::Lines;
        // Four vertices give 0-1, 1-2 and 2-3, and a loop then adds 3-0.
        for (size_t i = 0; i + 1 < n; ++i)
            order.insert(order.end(), {i, i + 1});
        // Two vertices already have their one edge, so the loop is closed only from three on.
        if (BeginMode == GL_LINE_LOOP && n > 2)
            order.insert(order.end(), {n - 1, 0});
        break;
    case GL_TRIANGLES:
        for (size_t i = 0; i + 2 < n; i += 3)
            order.insert(order.end(), {i, i + 1, i + 2});
        break;
    case GL_TRIANGLE_STRIP:
        for (size_t i = 0; i + 2 < n; ++i) {
            // Every second triangle of a strip turns the other way round, so its first two
            // vertices are swapped: 0 1 2, then 2 1 3. Without the swap, culling would drop every
            // other triangle.
            if (i % 2 == 0)
                order.insert(order.end(), {i, i + 1, i + 2});
            else
                order.insert(order.end(), {i + 1, i, i + 2});
        }
        break;
    case GL_QUADS:
        // The quad 0 1 2 3 is cut along 0-2 into 0 1 2 and 0 2 3, both wound like the quad.
        for (size_t i = 0; i + 3 < n; i += 4)
            order.insert(order.end(), {i, i + 1, i + 2, i, i + 2, i + 3});
        break;
    case GL_QUAD_STRIP:
        // A quad strip's vertices come in pairs, so the outline of the first quad is 0 1 3 2. It
        // is cut into 0 1 3 and 0 3 2, and each further pair adds a quad.
        for (size_t i = 0; i + 3 < n; i += 2)
            order.insert(order.end(), {i, i + 1, i + 3, i, i + 3, i + 2});
        break;
    case GL_TRIANGLE_FAN:
    case GL_POLYGON:
        // Five vertices give 0 1 2, 0 2 3 and 0 3 4. For a polygon this is right as long as it is
        // convex, which GL asks for anyway.
        for (size_t i = 1; i + 1 < n; ++i)
            order.insert(order.end(), {0, i, i + 1});
        break;
    default:
        break;
    }
    // An unknown mode or too few vertices leaves no trace: no state, no command, no count.
    if (order.empty())
        return;
    // Counted after the repetition: a quad adds six.
    Counts.Vertices += order.size();
    // The primitive joins the last command only when nothing lies between: same state, same kind,
    // no clear since. This joining keeps the number of WebGL calls low.
    if (DrawStateChanged || Commands.empty() || Commands.back().Kind != TCommand::Draw ||
        Commands.back().Prim != prim) {
        // After a clear or a change of kind alone, the last state still holds and the new command
        // points to it again.
        if (DrawStateChanged || States.empty()) {
            States.push_back(S.Draw);
            DrawStateChanged = false;
        }
        // First is where the vertices below will begin; Count starts at 0 and is raised at the end
        // of the function.
        Commands.push_back({TCommand::Draw, static_cast<int>(States.size()) - 1, prim, Vertices.size(), 0, 0, {}});
        ++Counts.Batches;
    }
    // Appended at the end in one piece, so the last command's range can simply grow.
    for (size_t i : order)
        Vertices.push_back(Primitive[i]);
    Commands.back().Count += order.size();
}

// Lighting is worked out per vertex in eye space. With colour material on, the vertex colour
// stands for both the ambient and the diffuse material. The viewer is taken as infinitely far
// along +z, hence the fixed vector in the highlight, which counts only on the lit side. A lit
// vertex has the diffuse material's alpha. The fog distance is the depth along z, not the distance
// from the eye.
const char* VertexShader = R"(
attribute vec4 aPosition;
attribute vec3 aNormal;
attribute vec4 aColor;
attribute vec2 aTex;
uniform mat4 uProjection;
uniform bool uLighting, uLight0, uColorMaterial, uNormalize;
uniform vec4 uLightPosition, uLightAmbient, uLightDiffuse, uLightSpecular;
uniform vec4 uMatAmbient, uMatDiffuse, uMatSpecular, uMatEmission, uSceneAmbient;
uniform float uShininess, uPointSize;
varying vec4 vColor;
varying vec2 vTex;
varying float vFog;
void main() {
    gl_Position = uProjection * aPosition;
    gl_PointSize = uPointSize;
    vTex = aTex;
    vFog = abs(aPosition.z / aPosition.w);
    if (!uLighting) {
        vColor = aColor;
        return;
    }
    vec4 ma = uColorMaterial ? aColor : uMatAmbient;
    vec4 md = uColorMaterial ? aColor : uMatDiffuse;
    vec3 c = uMatEmission.rgb + uSceneAmbient.rgb * ma.rgb;
    if (uLight0) {
        vec3 n = uNormalize ? normalize(aNormal) : aNormal;
        vec3 l = uLightPosition.w != 0.0
            ? normalize(uLightPosition.xyz * aPosition.w - aPosition.xyz * uLightPosition.w)
            : normalize(uLightPosition.xyz);
        float nl = dot(n, l);
        c += uLightAmbient.rgb * ma.rgb;
        if (nl > 0.0) {
            c += nl * uLightDiffuse.rgb * md.rgb;
            vec3 h = normalize(l + vec3(0.0, 0.0, 1.0));
            float nh = max(dot(n, h), 0.0);
            float s = nh > 0.0 ? pow(nh, uShininess) : (uShininess == 0.0 ? 1.0 : 0.0);
            c += s * uLightSpecular.rgb * uMatSpecular.rgb;
        }
    }
    vColor = vec4(clamp(c, 0.0, 1.0), clamp(md.a, 0.0, 1.0));
}
)";

// The texture multiplies the colour, then fog is mixed in: with fog from 10 to 50, a depth of 20
// keeps 30/40 = 0.75 of the colour. The alpha stays out of the fog. A smooth point of size 8 is
// full up to 3.5 pixels from its centre, half at 4 and gone at 4.5. The precision is highp because
// uPointSize is in both shaders, and a shared uniform needs the same precision in each.
const char* FragmentShader = R"(
precision highp float;
uniform bool uTexture2D, uFog, uPointSmooth, uPoints;
uniform sampler2D uSampler;
uniform float uFogStart, uFogEnd, uPointSize;
uniform vec4 uFogColor;
varying vec4 vColor;
varying vec2 vTex;
varying float vFog;
void main() {
    vec4 c = vColor;
    if (uTexture2D)
        c *= texture2D(uSampler, vTex);
    if (uFog) {
        float f = uFogEnd != uFogStart ? clamp((uFogEnd - vFog) / (uFogEnd - uFogStart), 0.0, 1.0) : 1.0;
        c.rgb = mix(uFogColor.rgb, c.rgb, f);
    }
    if (uPoints && uPointSmooth) {
        // Coverage of the round point, as an antialiased point's alpha.
        float r = length(gl_PointCoord - vec2(0.5)) * uPointSize;
        c.a *= clamp(uPointSize * 0.5 + 0.5 - r, 0.0, 1.0);
    }
    gl_FragColor = c;
}
)";

// Returns 0 on failure, which is no valid shader name, and points Why at the compiler's log.
GLuint Compile(GLenum Kind, const char* Source, const char*& Why)
{
    GLuint s = emscripten_glCreateShader(Kind);
    emscripten_glShaderSource(s, 1, &Source, nullptr);
    emscripten_glCompileShader(s);
    GLint ok = 0;
    emscripten_glGetShaderiv(s, WebCompileStatus, &ok);
    if (!ok) {
        // Static, because Why still points here after the return. The next failure writes over it.
        static char log[1024];
        emscripten_glGetShaderInfoLog(s, sizeof log, nullptr, log);
        Why = log;
        return 0;
    }
    return s;
}

// The WebGL state last set, so that a batch changes only what differs.
struct TApplied {
    // While this is false, Apply sends every setting without comparing.
    bool Valid = false;
    TDrawState D;
    bool Points = false;
} Applied;

// Was is the value WebGL has now; Force sends On even when the two are equal.
void SetCap(GLenum Cap, bool On, bool Was, bool Force)
{
    if (Force || On != Was)
        (On ? emscripten_glEnable : emscripten_glDisable)(Cap);
}

// Compares bits, not values: 0 and -0 count as different, which only costs one more call.
bool Same4(const float* A, const float* B) { return std::memcmp(A, B, 4 * sizeof(float)) == 0; }

// Expects the program to be in use, since uniforms go to the current program; Gl11Start sees to
// that once and nothing here changes it.
void Apply(const TDrawState& D, bool Points)
{
    const bool f = !Applied.Valid;
    // A reference to the old state, read by every comparison below; the new state may be stored
    // only after the last of them.
    const TDrawState& A = Applied.D;
    if (f || std::memcmp(D.Projection, A.Projection, sizeof D.Projection) != 0)
        emscripten_glUniformMatrix4fv(U.Projection, 1, GL_FALSE, D.Projection);
    if (f || std::memcmp(D.Viewport, A.Viewport, sizeof D.Viewport) != 0)
        emscripten_glViewport(D.Viewport[0], D.Viewport[1], D.Viewport[2], D.Viewport[3]);
    SetCap(GL_DEPTH_TEST, D.DepthTest, A.DepthTest, f);
    SetCap(GL_CULL_FACE, D.CullFace, A.CullFace, f);
    SetCap(GL_BLEND, D.Blend, A.Blend, f);
    if (f || D.CullMode != A.CullMode)
        emscripten_glCullFace(D.CullMode);
    if (f || D.FrontFace != A.FrontFace)
        emscripten_glFrontFace(D.FrontFace);
    if (f || D.BlendSrc != A.BlendSrc || D.BlendDst != A.BlendDst)
        emscripten_glBlendFunc(D.BlendSrc, D.BlendDst);
    if (f || D.DepthFunc != A.DepthFunc)
        emscripten_glDepthFunc(D.DepthFunc);
    auto flag = [&](GLint Loc, bool On, bool Was) {
        if (f || On != Was)
            emscripten_glUniform1i(Loc, On ? 1 : 0);
    };
    auto vec4 = [&](GLint Loc, const float* V, const float* W) {
        if (f || !Same4(V, W))
            emscripten_glUniform4fv(Loc, 1, V);
    };
    auto real = [&](GLint Loc, float V, float W) {
        if (f || V != W)
            emscripten_glUniform1f(Loc, V);
    };
    flag(U.Lighting, D.Lighting, A.Lighting);
    flag(U.Light0, D.Light0, A.Light0);
    flag(U.ColorMaterial, D.ColorMaterial, A.ColorMaterial);
    flag(U.Texture2D, D.Texture2D, A.Texture2D);
    flag(U.Fog, D.Fog, A.Fog);
    flag(U.Normalize, D.Normalize, A.Normalize);
    flag(U.PointSmooth, D.PointSmooth, A.PointSmooth);
    // Kept apart from the state because it comes from the command: one state may serve points as
    // well as triangles.
    if (f || Points != Applied.Points)
        emscripten_glUniform1i(U.Points, Points ? 1 : 0);
    if (f || D.Texture != A.Texture)
        emscripten_glBindTexture(GL_TEXTURE_2D, D.Texture);
    vec4(U.LightPosition, D.LightPosition, A.LightPosition);
    vec4(U.LightAmbient, D.LightAmbient, A.LightAmbient);
    vec4(U.LightDiffuse, D.LightDiffuse, A.LightDiffuse);
    vec4(U.LightSpecular, D.LightSpecular, A.LightSpecular);
    vec4(U.MatAmbient, D.MatAmbient, A.MatAmbient);
    vec4(U.MatDiffuse, D.MatDiffuse, A.MatDiffuse);
    vec4(U.MatSpecular, D.MatSpecular, A.MatSpecular);
    vec4(U.MatEmission, D.MatEmission, A.MatEmission);
    vec4(U.SceneAmbient, D.SceneAmbient, A.SceneAmbient);
    vec4(U.FogColor, D.FogColor, A.FogColor);
    real(U.Shininess, D.Shininess, A.Shininess);
    real(U.FogStart, D.FogStart, A.FogStart);
    real(U.FogEnd, D.FogEnd, A.FogEnd);
    real(U.PointSize, D.PointSize, A.PointSize);
    Applied.Valid = true;
    Applied.D = D;
    Applied.Points = Points;
}

// To be called only when no gathered command is left that could draw with these textures.
void ReleaseTextures()
{
    if (!TexturesToDelete.empty())
        emscripten_glDeleteTextures(static_cast<GLsizei>(TexturesToDelete.size()), TexturesToDelete.data());
    TexturesToDelete.clear();
}

// Binds a texture for an upload or a parameter outside a frame's drawing.
void BindForChange(GLuint Texture)
{
    emscripten_glBindTexture(GL_TEXTURE_2D, Texture);
    // Apply trusts this record. Without it, a batch that needs the earlier texture would find it
    // apparently still bound and skip the bind.
    Applied.D.Texture = Texture;
}

}  // namespace

// ---- the layer's own calls ----

bool Gl11Start(const char*& Why)
{
    // A second call changes nothing: the GL state and the gathered frame are kept.
    if (Started)
        return true;
    const GLuint vs = Compile(WebVertexShader, VertexShader, Why);
    const GLuint fs = vs ? Compile(WebFragmentShader, FragmentShader, Why) : 0;
    // Started stays false, so a later call tries from the beginning again.
    if (!vs || !fs)
        return false;
    Program = emscripten_glCreateProgram();
    emscripten_glAttachShader(Program, vs);
    emscripten_glAttachShader(Program, fs);
    // Locations take effect at the link, so they have to be bound before it. The numbers 0 to 3
    // are those that Gl11Execute gives the vertex fields.
    emscripten_glBindAttribLocation(Program, 0, "aPosition");
    emscripten_glBindAttribLocation(Program, 1, "aNormal");
    emscripten_glBindAttribLocation(Program, 2, "aColor");
    emscripten_glBindAttribLocation(Program, 3, "aTex");
    emscripten_glLinkProgram(Program);
    GLint ok = 0;
    emscripten_glGetProgramiv(Program, WebLinkStatus, &ok);
    if (!ok) {
        static char log[1024];
        emscripten_glGetProgramInfoLog(Program, sizeof log, nullptr, log);
        Why = log;
        return false;
    }
    emscripten_glUseProgram(Program);
    auto loc = [](const char* Name) { return emscripten_glGetUniformLocation(Program, Name); };
    U = {loc("uProjection"), loc("uLighting"), loc("uLight0"), loc("uColorMaterial"), loc("uTexture2D"),
         loc("uFog"), loc("uNormalize"), loc("uPointSmooth"), loc("uSampler"), loc("uLightPosition"),
         loc("uLightAmbient"), loc("uLightDiffuse"), loc("uLightSpecular"), loc("uMatAmbient"),
         loc("uMatDiffuse"), loc("uMatSpecular"), loc("uMatEmission"), loc("uShininess"), loc("uSceneAmbient"),
         loc("uFogStart"), loc("uFogEnd"), loc("uFogColor"), loc("uPointSize"), loc("uPoints")};
    // The only texture unit used is 0, for the sampler and for all binds. Setting the uniform
    // needs the program in use, hence after glUseProgram.
    emscripten_glUniform1i(U.Sampler, 0);
    emscripten_glActiveTexture(WebTexture0);
    emscripten_glGenBuffers(1, &Buffer);
    emscripten_glBindBuffer(WebArrayBuffer, Buffer);
    // Left on for good: every batch uses all four, whether it is lit or textured or not.
    for (GLuint a = 0; a < 4; ++a)
        emscripten_glEnableVertexAttribArray(a);
    Started = true;
    Gl11Reset();
    return true;
}

// Puts back the state that GL 1.1 starts with and forgets the gathered frame, without touching the
// program, the buffer, the textures or the counts.
void Gl11Reset()
{
    // Makes everything zero first: all capabilities off, no error, no texture. The viewport is 0
    // by 0 too, so glViewport has to be called before drawing. Below are the values that do not
    // start at zero, and a few that do.
    S = TState{};
    TDrawState& D = S.Draw;
    Identity(D.Projection);
    D.CullMode = GL_BACK;
    D.FrontFace = GL_CCW;
    D.BlendSrc = GL_ONE;
    D.BlendDst = GL_ZERO;
    D.DepthFunc = GL_LESS;
    // With a w of 0 this is a direction, not a place: the light comes from along +z.
    Set4(D.LightPosition, 0, 0, 1, 0);
    Set4(D.LightAmbient, 0, 0, 0, 1);
    Set4(D.LightDiffuse, 1, 1, 1, 1);
    Set4(D.LightSpecular, 1, 1, 1, 1);
    Set4(D.MatAmbient, 0.2f, 0.2f, 0.2f, 1);
    Set4(D.MatDiffuse, 0.8f, 0.8f, 0.8f, 1);
    Set4(D.MatSpecular, 0, 0, 0, 1);
    Set4(D.MatEmission, 0, 0, 0, 1);
    Set4(D.SceneAmbient, 0.2f, 0.2f, 0.2f, 1);
    Set4(D.FogColor, 0, 0, 0, 0);
    D.FogStart = 0;
    D.FogEnd = 1;
    D.PointSize = 1;
    S.MatrixMode = GL_MODELVIEW;
    for (auto& stack : S.Stacks) {
        // The line above all this left the stacks empty, and each needs one matrix, because the
        // current one is read without a check.
        stack.assign(1, std::vector<float>(16));
        Identity(stack.back().data());
    }
    Set4(S.Color, 1, 1, 1, 1);
    S.Normal[2] = 1;
    S.ColorMaterialFace = GL_FRONT_AND_BACK;
    S.ColorMaterialMode = GL_AMBIENT_AND_DIFFUSE;
    S.SpotCutoff = 180;
    S.PackAlignment = S.UnpackAlignment = 4;
    S.ReadBuffer = GL_BACK;
    S.FogMode = GL_EXP;
    Vertices.clear();
    States.clear();
    Commands.clear();
    AttribStack.clear();
    InBegin = false;
    Primitive.clear();
    NormalMatrixCurrent = false;
    DrawStateChanged = true;
    // Makes the next Apply send everything, whatever WebGL was last given.
    Applied.Valid = false;
}

void Gl11Execute()
{
    if (!Started)
        return;
    ++Counts.Executions;
    // The frame's vertices go up in one piece, and each draw picks its range. Without vertices
    // there is no draw command either, only clears.
    if (!Vertices.empty()) {
        emscripten_glBindBuffer(WebArrayBuffer, Buffer);
        emscripten_glBufferData(WebArrayBuffer, static_cast<long>(Vertices.size() * sizeof(TVertex)),
                                Vertices.data(), WebStreamDraw);
        const GLsizei stride = sizeof(TVertex);
        // With a buffer bound, the last argument is an offset in bytes into it, not an address.
        emscripten_glVertexAttribPointer(0, 4, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<void*>(0));
        emscripten_glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<void*>(16));
        emscripten_glVertexAttribPointer(2, 4, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<void*>(28));
        emscripten_glVertexAttribPointer(3, 2, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<void*>(44));
    }
    for (const TCommand& c : Commands) {
        if (c.Kind == TCommand::Clear) {
            // A clear covers the whole buffer whatever the viewport, as GL's does
            // without a scissor.
            emscripten_glClearColor(c.Color[0], c.Color[1], c.Color[2], c.Color[3]);
            emscripten_glClear(c.Mask);
            // A clear goes past Apply, so the record of the applied state stays true for the next
            // batch.
            continue;
        }
        Apply(States[static_cast<size_t>(c.State)], c.Prim == TPrim::Points);
        const GLenum mode = c.Prim == TPrim::Points ? GL_POINTS : c.Prim == TPrim::Lines ? GL_LINES : GL_TRIANGLES;
        emscripten_glDrawArrays(mode, static_cast<GLint>(c.First), static_cast<GLsizei>(c.Count));
    }
    // Only the gathered frame is emptied. The GL state stays, so the next frame goes on from it.
    Vertices.clear();
    States.clear();
    Commands.clear();
    // States is empty now, so the next primitive has to store its state again, even an unchanged
    // one.
    DrawStateChanged = true;
    // After the draws, because they may have used textures whose deletion was asked during the
    // frame.
    ReleaseTextures();
}

TGl11Counts Gl11Counts() { return Counts; }

// ---- GL 1.1 ----

extern "C" {

GLenum glGetError()
{
    const GLenum e = S.Error;
    S.Error = GL_NO_ERROR;
    return e;
}

void glEnable(GLenum Cap)
{
    if (bool* f = EnableFlag(Cap))
        Change(*f, true);
}

void glDisable(GLenum Cap)
{
    if (bool* f = EnableFlag(Cap))
        Change(*f, false);
}

GLboolean glIsEnabled(GLenum Cap)
{
    bool* f = EnableFlag(Cap);
    return f && *f ? GL_TRUE : GL_FALSE;
}

// Accepted and ignored: polygons are filled whatever the mode says.
void glHint(GLenum, GLenum) {}
void glPolygonMode(GLenum, GLenum) {}
// Does not draw what has been gathered; Gl11Execute and glReadPixels do that.
void glFlush() {}
void glFinish() {}

void glClearColor(GLclampf R, GLclampf G, GLclampf B, GLclampf A)
{
    // Each part is held between 0 and 1; fmax turns a NaN into 0 on the way.
    Set4(S.ClearColor, std::fmin(std::fmax(R, 0.0f), 1.0f), std::fmin(std::fmax(G, 0.0f), 1.0f),
         std::fmin(std::fmax(B, 0.0f), 1.0f), std::fmin(std::fmax(A, 0.0f), 1.0f));
}

void glClear(GLbitfield Mask)
{
    // Queued, not carried out, so that it keeps its place among the draws. Bits for other buffers
    // are dropped. The next primitive starts a new command, since the last one is no longer a
    // draw.
    TCommand c{TCommand::Clear, 0, TPrim::Triangles, 0, 0, Mask & (GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT |
                                                                    GL_STENCIL_BUFFER_BIT), {}};
    std::memcpy(c.Color, S.ClearColor, sizeof c.Color);
    Commands.push_back(c);
}

void glViewport(GLint X, GLint Y, GLsizei W, GLsizei H)
{
    const int v[4] = {X, Y, W, H};
    if (std::memcmp(v, S.Draw.Viewport, sizeof v) != 0)
        DrawStateChanged = true;
    std::memcpy(S.Draw.Viewport, v, sizeof v);
}

void glCullFace(GLenum Mode) { Change(S.Draw.CullMode, Mode); }

void glFrontFace(GLenum Mode) { Change(S.Draw.FrontFace, Mode); }

void glBlendFunc(GLenum Src, GLenum Dst)
{
    Change(S.Draw.BlendSrc, Src);
    Change(S.Draw.BlendDst, Dst);
}

void glDepthFunc(GLenum Func) { Change(S.Draw.DepthFunc, Func); }

void glPointSize(GLfloat Size) { Change(S.Draw.PointSize, Size); }

// ---- the attribute stack ----

void glPushAttrib(GLbitfield Mask)
{
    if (AttribStack.size() >= 16) {
        S.Error = GL_STACK_OVERFLOW;
        return;
    }
    // The copy of S takes the matrix stacks along; they are emptied at once, so glPopAttrib must
    // not read matrices from it.
    AttribStack.push_back({Mask, S});
    AttribStack.back().State.Stacks[0].clear();  // matrices are not attributes
    AttribStack.back().State.Stacks[1].clear();
}

// Puts back the groups that were saved; the matrices stay as they are.
void glPopAttrib()
{
    if (AttribStack.empty()) {
        S.Error = GL_STACK_UNDERFLOW;
        return;
    }
    // A copy, not a reference: the entry is destroyed by the next line.
    const TSavedAttrib a = AttribStack.back();
    AttribStack.pop_back();
    const TState& o = a.State;
    const TDrawState& od = o.Draw;
    TDrawState& d = S.Draw;
    const GLbitfield m = a.Mask;
    // The groups overlap as GL defines them: blending, for example, belongs to this one and to the
    // colour buffer's. Restoring a field twice does no harm, and Change starts a batch only where
    // a value differs.
    if (m & GL_ENABLE_BIT) {
        Change(d.DepthTest, od.DepthTest);
        Change(d.CullFace, od.CullFace);
        Change(d.Blend, od.Blend);
        Change(d.Lighting, od.Lighting);
        Change(d.Light0, od.Light0);
        Change(d.ColorMaterial, od.ColorMaterial);
        Change(d.Texture2D, od.Texture2D);
        Change(d.Fog, od.Fog);
        Change(d.Normalize, od.Normalize);
        Change(d.PointSmooth, od.PointSmooth);
        S.PolygonSmooth = o.PolygonSmooth;
    }
    if (m & GL_CURRENT_BIT) {
        std::memcpy(S.Color, o.Color, sizeof S.Color);
        std::memcpy(S.Normal, o.Normal, sizeof S.Normal);
        std::memcpy(S.Tex, o.Tex, sizeof S.Tex);
    }
    if (m & GL_COLOR_BUFFER_BIT) {
        Change(d.Blend, od.Blend);
        Change(d.BlendSrc, od.BlendSrc);
        Change(d.BlendDst, od.BlendDst);
        std::memcpy(S.ClearColor, o.ClearColor, sizeof S.ClearColor);
    }
    if (m & GL_TRANSFORM_BIT) {
        S.MatrixMode = o.MatrixMode;
        Change(d.Normalize, od.Normalize);
    }
    if (m & GL_VIEWPORT_BIT) {
        for (int i = 0; i < 4; ++i)
            Change(d.Viewport[i], od.Viewport[i]);
    }
    if (m & GL_DEPTH_BUFFER_BIT) {
        Change(d.DepthTest, od.DepthTest);
        Change(d.DepthFunc, od.DepthFunc);
    }
    if (m & GL_POLYGON_BIT) {
        Change(d.CullFace, od.CullFace);
        Change(d.CullMode, od.CullMode);
        Change(d.FrontFace, od.FrontFace);
    }
    if (m & GL_POINT_BIT) {
        Change(d.PointSize, od.PointSize);
        Change(d.PointSmooth, od.PointSmooth);
    }
    if (m & GL_FOG_BIT) {
        Change(d.Fog, od.Fog);
        Change(d.FogStart, od.FogStart);
        Change(d.FogEnd, od.FogEnd);
        for (int i = 0; i < 4; ++i)
            Change(d.FogColor[i], od.FogColor[i]);
        S.FogMode = o.FogMode;
    }
    // The block runs from LightPosition through SceneAmbient: 37 floats, 148 bytes. It is compared
    // first, so that an unchanged group does not cost a batch.
    if (m & GL_LIGHTING_BIT) {
        // Light, material and colour material as they were; a change starts a batch.
        if (std::memcmp(&d.LightPosition, &od.LightPosition,
                        offsetof(TDrawState, SceneAmbient) + sizeof d.SceneAmbient - offsetof(TDrawState, LightPosition)) != 0)
            DrawStateChanged = true;
        std::memcpy(&d.LightPosition, &od.LightPosition,
                    offsetof(TDrawState, SceneAmbient) + sizeof d.SceneAmbient - offsetof(TDrawState, LightPosition));
        Change(d.Lighting, od.Lighting);
        Change(d.Light0, od.Light0);
        Change(d.ColorMaterial, od.ColorMaterial);
        std::memcpy(S.SpotDirection, o.SpotDirection, sizeof S.SpotDirection);
        S.SpotExponent = o.SpotExponent;
        S.SpotCutoff = o.SpotCutoff;
    }
    if (m & GL_TEXTURE_BIT) {
        Change(d.Texture2D, od.Texture2D);
        Change(d.Texture, od.Texture);
    }
}

// ---- matrices ----

void glMatrixMode(GLenum Mode) { S.MatrixMode = Mode; }

void glLoadIdentity()
{
    Identity(Current());
    MatrixChanged();
}

void glLoadMatrixf(const GLfloat* M)
{
    std::memcpy(Current(), M, 16 * sizeof(float));
    MatrixChanged();
}

void glMultMatrixf(const GLfloat* M) { MultCurrent(M); }

void glMultMatrixd(const GLdouble* M)
{
    // The matrices here are single precision, so the factor is rounded before the product, not
    // after it.
    float f[16];
    for (int i = 0; i < 16; ++i)
        f[i] = static_cast<float>(M[i]);
    MultCurrent(f);
}

void glPushMatrix()
{
    auto& stack = S.Stacks[S.MatrixMode == GL_PROJECTION ? 1 : 0];
    // 2 and 32 are the smallest depths that GL guarantees for the two stacks.
    if (stack.size() >= (S.MatrixMode == GL_PROJECTION ? 2u : 32u)) {
        S.Error = GL_STACK_OVERFLOW;
        return;
    }
    // The new top equals the old one, so neither the projection in Draw nor the normal matrix goes
    // stale, and MatrixChanged is not needed.
    stack.push_back(stack.back());
}

void glPopMatrix()
{
    auto& stack = S.Stacks[S.MatrixMode == GL_PROJECTION ? 1 : 0];
    // The last matrix stays, because Current and ModelView read the top without a check.
    if (stack.size() <= 1) {
        S.Error = GL_STACK_UNDERFLOW;
        return;
    }
    stack.pop_back();
    MatrixChanged();
}

void glTranslatef(GLfloat X, GLfloat Y, GLfloat Z)
{
    float* m = Current();
    // The product with a translation matrix, written out: only the last column changes.
    for (int i = 0; i < 4; ++i)
        m[12 + i] = m[i] * X + m[4 + i] * Y + m[8 + i] * Z + m[12 + i];
    MatrixChanged();
}

void glTranslated(GLdouble X, GLdouble Y, GLdouble Z)
{
    glTranslatef(static_cast<float>(X), static_cast<float>(Y), static_cast<float>(Z));
}

void glScalef(GLfloat X, GLfloat Y, GLfloat Z)
{
    float* m = Current();
    // The product with a scale matrix, written out: each of the first three columns is multiplied
    // by its own factor.
    for (int i = 0; i < 4; ++i) {
        m[i] *= X;
        m[4 + i] *= Y;
        m[8 + i] *= Z;
    }
    MatrixChanged();
}

void glRotatef(GLfloat Angle, GLfloat X, GLfloat Y, GLfloat Z)
{
    const float s = std::sin(static_cast<float>(Angle * M_PI / 180.0));
    const float c = std::cos(static_cast<float>(Angle * M_PI / 180.0));
    const float mag = std::sqrt(X * X + Y * Y + Z * Z);
    // An axis this short gives no usable direction, so the matrix is left as it is, and no
    // division by zero can follow.
    if (mag <= 1.0e-4f)
        return;
    X /= mag;
    Y /= mag;
    Z /= mag;
    const float xx = X * X, yy = Y * Y, zz = Z * Z, xy = X * Y, yz = Y * Z, zx = Z * X;
    const float xs = X * s, ys = Y * s, zs = Z * s, one_c = 1.0f - c;
    float r[16];
    Identity(r);
    // Indices run down the columns, so r[4] is row 0, column 1. For 90 degrees about z, r[1] is 1
    // and r[4] is -1, which turns the x axis onto y.
    r[0] = one_c * xx + c;
    r[4] = one_c * xy - zs;
    r[8] = one_c * zx + ys;
    r[1] = one_c * xy + zs;
    r[5] = one_c * yy + c;
    r[9] = one_c * yz - xs;
    r[2] = one_c * zx - ys;
    r[6] = one_c * yz + xs;
    r[10] = one_c * zz + c;
    MultCurrent(r);
}

void glOrtho(GLdouble L, GLdouble R, GLdouble B, GLdouble T, GLdouble N, GLdouble F)
{
    // Any of these pairs being equal would divide by zero below; the current matrix stays
    // unchanged.
    if (L == R || B == T || N == F) {
        S.Error = GL_INVALID_VALUE;
        return;
    }
    const float l = static_cast<float>(L), r = static_cast<float>(R), b = static_cast<float>(B),
                t = static_cast<float>(T), n = static_cast<float>(N), f = static_cast<float>(F);
    float m[16];
    Identity(m);
    // For 0 to 640 across and 480 to 0 from bottom to top, m[0] is 2/640 and m[12] is -1, m[5] is
    // -2/480 and m[13] is 1. So x = 640 lands on 1, and y = 0 on 1, the upper edge.
    m[0] = 2.0f / (r - l);
    m[12] = -(r + l) / (r - l);
    m[5] = 2.0f / (t - b);
    m[13] = -(t + b) / (t - b);
    m[10] = -2.0f / (f - n);
    m[14] = -(f + n) / (f - n);
    MultCurrent(m);
}

void glGetDoublev(GLenum Name, GLdouble* V)
{
    const float* m = nullptr;
    if (Name == GL_MODELVIEW_MATRIX)
        m = S.Stacks[0].back().data();
    else if (Name == GL_PROJECTION_MATRIX)
        m = S.Stacks[1].back().data();
    if (m) {
        for (int i = 0; i < 16; ++i)
            V[i] = m[i];
        return;
    }
    // Sized for the most that glGetFloatv writes, a whole matrix. For an unknown name it stays
    // zero, V gets 0 and the error is set.
    float f[16] = {};
    glGetFloatv(Name, f);
    V[0] = f[0];
}

void glGetFloatv(GLenum Name, GLfloat* V)
{
    switch (Name) {
    case GL_MODELVIEW_MATRIX: std::memcpy(V, S.Stacks[0].back().data(), 16 * sizeof(float)); return;
    case GL_PROJECTION_MATRIX: std::memcpy(V, S.Stacks[1].back().data(), 16 * sizeof(float)); return;
    case GL_COLOR_CLEAR_VALUE: std::memcpy(V, S.ClearColor, 4 * sizeof(float)); return;
    case GL_CURRENT_COLOR: std::memcpy(V, S.Color, 4 * sizeof(float)); return;
    case GL_POINT_SIZE: V[0] = S.Draw.PointSize; return;
    case GL_FOG_START: V[0] = S.Draw.FogStart; return;
    case GL_FOG_END: V[0] = S.Draw.FogEnd; return;
    // V is left untouched, so a caller that does not look at glGetError sees its old contents.
    default: S.Error = GL_INVALID_ENUM; return;
    }
}

void glGetIntegerv(GLenum Name, GLint* V)
{
    switch (Name) {
    case GL_VIEWPORT: std::memcpy(V, S.Draw.Viewport, sizeof S.Draw.Viewport); return;
    case GL_CULL_FACE_MODE: V[0] = static_cast<GLint>(S.Draw.CullMode); return;
    case GL_FRONT_FACE: V[0] = static_cast<GLint>(S.Draw.FrontFace); return;
    // There is one answer only, since no call here chooses a draw buffer.
    case GL_DRAW_BUFFER: V[0] = GL_BACK; return;
    case GL_READ_BUFFER: V[0] = static_cast<GLint>(S.ReadBuffer); return;
    case GL_PACK_ALIGNMENT: V[0] = S.PackAlignment; return;
    case GL_UNPACK_ALIGNMENT: V[0] = S.UnpackAlignment; return;
    case GL_MATRIX_MODE: V[0] = static_cast<GLint>(S.MatrixMode); return;
    case GL_MODELVIEW_STACK_DEPTH: V[0] = static_cast<GLint>(S.Stacks[0].size()); return;
    case GL_PROJECTION_STACK_DEPTH: V[0] = static_cast<GLint>(S.Stacks[1].size()); return;
    case GL_TEXTURE_BINDING_2D: V[0] = static_cast<GLint>(S.Draw.Texture); return;
    default: S.Error = GL_INVALID_ENUM; return;
    }
}

// ---- immediate mode ----

void glBegin(GLenum Mode)
{
    // The drawing state is not taken here: EmitPrimitive reads it at glEnd, for the whole
    // primitive.
    InBegin = true;
    BeginMode = Mode;
    Primitive.clear();
}

void glEnd()
{
    if (!InBegin) {
        S.Error = GL_INVALID_OPERATION;
        return;
    }
    InBegin = false;
    EmitPrimitive();
}

void glVertex3f(GLfloat X, GLfloat Y, GLfloat Z)
{
    // A vertex outside glBegin and glEnd is dropped without an error.
    if (!InBegin)
        return;
    TVertex v;
    const float obj[4] = {X, Y, Z, 1.0f};
    // The modelview of this moment is worked into the vertex, so changing it later does not move
    // what is already gathered.
    Transform(ModelView(), obj, v.P);
    // Made at the first vertex after a modelview change, so a run of matrix calls costs one
    // inverse.
    if (!NormalMatrixCurrent)
        MakeNormalMatrix();
    const float* n = S.Normal;
    const float* k = NormalMatrix;
    v.N[0] = k[0] * n[0] + k[1] * n[1] + k[2] * n[2];
    v.N[1] = k[3] * n[0] + k[4] * n[1] + k[5] * n[2];
    v.N[2] = k[6] * n[0] + k[7] * n[1] + k[8] * n[2];
    std::memcpy(v.C, S.Color, sizeof v.C);
    std::memcpy(v.T, S.Tex, sizeof v.T);
    Primitive.push_back(v);
}

void glVertex2f(GLfloat X, GLfloat Y) { glVertex3f(X, Y, 0.0f); }
void glVertex2i(GLint X, GLint Y) { glVertex3f(static_cast<float>(X), static_cast<float>(Y), 0.0f); }
void glVertex3d(GLdouble X, GLdouble Y, GLdouble Z)
{
    glVertex3f(static_cast<float>(X), static_cast<float>(Y), static_cast<float>(Z));
}

void glNormal3f(GLfloat X, GLfloat Y, GLfloat Z)
{
    // Kept as given and turned by the normal matrix at each vertex, so it follows the modelview in
    // force then, not the one in force now.
    S.Normal[0] = X;
    S.Normal[1] = Y;
    S.Normal[2] = Z;
}

void glColor4f(GLfloat R, GLfloat G, GLfloat B, GLfloat A) { Set4(S.Color, R, G, B, A); }
void glColor3f(GLfloat R, GLfloat G, GLfloat B) { Set4(S.Color, R, G, B, 1.0f); }

void glTexCoord2f(GLfloat X, GLfloat Y)
{
    S.Tex[0] = X;
    S.Tex[1] = Y;
}

// ---- lights, material, fog ----

void glLightfv(GLenum Light, GLenum Name, const GLfloat* V)
{
    if (Light != GL_LIGHT0)
        return;
    TDrawState& D = S.Draw;
    // Each vector is copied without comparing, so setting a light again to the same value also
    // starts a new batch.
    switch (Name) {
    case GL_POSITION:
        // Kept in eye coordinates, through the modelview of this moment.
        Transform(ModelView(), V, D.LightPosition);
        break;
    case GL_AMBIENT: std::memcpy(D.LightAmbient, V, 4 * sizeof(float)); break;
    case GL_DIFFUSE: std::memcpy(D.LightDiffuse, V, 4 * sizeof(float)); break;
    case GL_SPECULAR: std::memcpy(D.LightSpecular, V, 4 * sizeof(float)); break;
    // Returns past the end of the function: the direction is not drawn, so no new batch is needed.
    case GL_SPOT_DIRECTION: std::memcpy(S.SpotDirection, V, 3 * sizeof(float)); return;
    default: glLightf(Light, Name, V[0]); return;
    }
    DrawStateChanged = true;
}

// A spot light's cone is not drawn: the game's light shines every way (180).
void glLightf(GLenum Light, GLenum Name, GLfloat V)
{
    if (Light != GL_LIGHT0)
        return;
    if (Name == GL_SPOT_EXPONENT) {
        // A value out of range sets the error and leaves the old one in place.
        if (V < 0 || V > 128)
            S.Error = GL_INVALID_VALUE;
        else
            S.SpotExponent = V;
    } else if (Name == GL_SPOT_CUTOFF) {
        // The cone may be 0 to 90 degrees wide to a side, or exactly 180, which means no cone.
        if ((V < 0 || V > 90) && V != 180)
            S.Error = GL_INVALID_VALUE;
        else
            S.SpotCutoff = V;
    }
}

void glMaterialfv(GLenum Face, GLenum Name, const GLfloat* V)
{
    // One material is kept for both sides: GL_FRONT and GL_FRONT_AND_BACK set it, and a call for
    // the back alone is ignored.
    if (Face == GL_BACK)
        return;
    TDrawState& D = S.Draw;
    switch (Name) {
    case GL_AMBIENT: std::memcpy(D.MatAmbient, V, 4 * sizeof(float)); break;
    case GL_DIFFUSE: std::memcpy(D.MatDiffuse, V, 4 * sizeof(float)); break;
    case GL_AMBIENT_AND_DIFFUSE:
        std::memcpy(D.MatAmbient, V, 4 * sizeof(float));
        std::memcpy(D.MatDiffuse, V, 4 * sizeof(float));
        break;
    case GL_SPECULAR: std::memcpy(D.MatSpecular, V, 4 * sizeof(float)); break;
    case GL_EMISSION: std::memcpy(D.MatEmission, V, 4 * sizeof(float)); break;
    case GL_SHININESS:
        // Checked before anything is stored, so a refused value neither changes the material nor
        // starts a batch.
        if (V[0] < 0 || V[0] > 128) {
            S.Error = GL_INVALID_VALUE;
            return;
        }
        D.Shininess = V[0];
        break;
    default: S.Error = GL_INVALID_ENUM; return;
    }
    DrawStateChanged = true;
}

// Meant for GL_SHININESS, which reads a single value; the other names read four floats from the
// pointer.
void glMaterialf(GLenum Face, GLenum Name, GLfloat V) { glMaterialfv(Face, Name, &V); }

void glFogf(GLenum Name, GLfloat V)
{
    switch (Name) {
    case GL_FOG_START: S.Draw.FogStart = V; break;
    case GL_FOG_END: S.Draw.FogEnd = V; break;
    // The mode comes as a float, which holds enum values of this size exactly. It is remembered,
    // but the shader does not read it.
    case GL_FOG_MODE: S.FogMode = static_cast<GLenum>(V); break;
    default: return;
    }
    DrawStateChanged = true;
}

// Only linear fog is drawn; the game asks for no other.
void glFogi(GLenum Name, GLint V) { glFogf(Name, static_cast<GLfloat>(V)); }

void glFogfv(GLenum Name, const GLfloat* V)
{
    if (Name == GL_FOG_COLOR) {
        std::memcpy(S.Draw.FogColor, V, 4 * sizeof(float));
        DrawStateChanged = true;
    } else {
        glFogf(Name, V[0]);
    }
}

// ---- textures ----

void glGenTextures(GLsizei N, GLuint* Names) { emscripten_glGenTextures(N, Names); }

void glDeleteTextures(GLsizei N, const GLuint* Names)
{
    // Batches gathered for this frame may still draw with them.
    for (GLsizei i = 0; i < N; ++i) {
        // Name 0 is GL's "no texture" and is passed over, as GL does.
        if (Names[i] == 0)
            continue;
        // Deleting the bound texture goes back to texture 0, so later primitives do not refer to a
        // deleted name.
        if (S.Draw.Texture == Names[i]) {
            S.Draw.Texture = 0;
            DrawStateChanged = true;
        }
        TexturesToDelete.push_back(Names[i]);
    }
    // With nothing gathered there is nobody left to wait for, and the names can go at once.
    if (Commands.empty())
        ReleaseTextures();
}

void glBindTexture(GLenum Target, GLuint Name)
{
    // Only noted here: the WebGL bind follows in Apply, or in BindForChange before an upload.
    // Other targets are ignored.
    if (Target == GL_TEXTURE_2D)
        Change(S.Draw.Texture, Name);
}

void glTexImage2D(GLenum Target, GLint Level, GLint Internal, GLsizei W, GLsizei H, GLint Border, GLenum Format,
                  GLenum Type, const void* Pixels)
{
    (void)Internal;
    // Goes to the texture that the game has bound, which WebGL may not have bound yet, as binds
    // wait for drawing. The upload itself is not queued but reaches WebGL at once.
    BindForChange(S.Draw.Texture);
    // glPixelStorei only remembers the alignment, so it is passed on here, before the pixels are
    // read.
    emscripten_glPixelStorei(GL_UNPACK_ALIGNMENT, S.UnpackAlignment);
    // WebGL wants the internal format to be the format.
    emscripten_glTexImage2D(Target, Level, static_cast<GLint>(Format), W, H, Border, Format, Type, Pixels);
}

void glTexParameteri(GLenum Target, GLenum Name, GLint V)
{
    BindForChange(S.Draw.Texture);
    emscripten_glTexParameteri(Target, Name, V);
}

void glPixelStorei(GLenum Name, GLint V)
{
    if (Name == GL_PACK_ALIGNMENT)
        S.PackAlignment = V;
    else if (Name == GL_UNPACK_ALIGNMENT)
        S.UnpackAlignment = V;
}

// Remembered for glGetIntegerv alone; glReadPixels does not look at it.
void glReadBuffer(GLenum Mode) { S.ReadBuffer = Mode; }

// The frame gathered so far is drawn first; WebGL reads only RGBA bytes, so
// other layouts are made from them.
void glReadPixels(GLint X, GLint Y, GLsizei W, GLsizei H, GLenum Format, GLenum Type, GLvoid* Pixels)
{
    // Refused before anything is drawn, so the gathered frame and Pixels are both untouched.
    if (W <= 0 || H <= 0 || Type != GL_UNSIGNED_BYTE || (Format != GL_RGB && Format != GL_RGBA)) {
        S.Error = GL_INVALID_OPERATION;
        return;
    }
    // Also empties the gathered frame: what the game draws afterwards starts a new one, on top of
    // this picture.
    Gl11Execute();
    std::vector<uint8_t> rgba(static_cast<size_t>(W) * H * 4);
    // Rows of RGBA bytes are a multiple of four anyway, so the buffer above needs no padding. The
    // caller's own alignment is applied below.
    emscripten_glPixelStorei(GL_PACK_ALIGNMENT, 4);
    emscripten_glReadPixels(X, Y, W, H, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    const size_t channels = Format == GL_RGB ? 3 : 4;
    // An alignment of 0 or less is taken as 1, which avoids dividing by zero in the next line.
    const size_t a = static_cast<size_t>(S.PackAlignment > 0 ? S.PackAlignment : 1);
    // The row's length rounded up to the alignment: 5 RGB pixels are 15 bytes, and with an
    // alignment of 4 each row takes (15 + 3) / 4 * 4 = 16.
    const size_t row = (static_cast<size_t>(W) * channels + a - 1) / a * a;
    auto* out = static_cast<uint8_t*>(Pixels);
    // For GL_RGB the fourth byte of each pixel is left out. The padding at the end of the caller's
    // rows is not written.
    for (GLsizei y = 0; y < H; ++y)
        for (GLsizei x = 0; x < W; ++x)
            std::memcpy(out + y * row + x * channels, &rgba[(static_cast<size_t>(y) * W + x) * 4], channels);
}

}  // extern "C"
