// What the display's change plane and the video filter's copy cost a face
// frame on the OpenGL ES device (Mesa's software rasteriser, surfaceless
// EGL), the GL work finished each iteration, with the packed shaders' own
// fragment stages (Data/Shaders/Compositing) under a vertex stage of this
// file's that covers the target with one triangle; the box is the scissor.
// - BM_ChangePlane: the display shader over the full look's change
//   rectangle at 720p (a 490x490 box of the 1280x720 screen, 0.24 M
//   fragments: every box of the look lies in the foundation's), reading the
//   640x360 chain output and untouched copy and the 1280x720 camera image;
//   beside it BM_ChangePlane_OneReadPeer, the copy shader over the same box
//   reading the camera image alone, so the ratio is what the two half-size
//   reads add to a fragment.
// - BM_ChangePlaneTarget: the same box into a plain RGBA8 texture (argument
//   0 = 0) or into a screen made as the OpenGL ES host makes it (1: a
//   blue-first texture with flipped rows and the shared depth-stencil
//   buffer attached, the depth test on, always passing, no writes, as the
//   display's pass leaves it), by the display shader (argument 1 = 0), a
//   constant colour without reads (1), a scissored clear (2) or the display
//   shader discarding every fragment at its start (3): whether the
//   screen's format or state, rather than the shader's reads, sets what a
//   plane pixel costs, and whether a fragment block whose every fragment
//   is discarded skips the reads that follow (were it so, the plane could
//   discard where the chain changed nothing).
// - BM_ChangePlaneCameraRead: the same box by the display shader (argument
//   0: the camera image read filtered) and by its change-plane variant (1:
//   the pixel's own camera texel fetched by an index the vertices
//   interpolate), which must draw the same bytes: what the fetch saves a
//   plane pixel.
// - BM_ChangePlaneShape: the display shader over the face's part of the box
//   (an ellipse inscribed in it) as one box (argument 0 = 0), as k bands
//   (1; argument 1 = k), each as wide as the ellipse in its rows plus a
//   margin, the cuts chosen for the fewest pixels, or as one rectangle of
//   the bands' pixel count (2): whether a plane's cost follows its pixels
//   or the rasteriser's tiles that its edges cross.
// - BM_ChangePlanePresent: the plane's share of the present where the
//   screen's picture is held on the CPU, over the look's box on the screen
//   as the OpenGL ES host makes it: the change-plane variant drawn and the
//   box read back into the picture (argument 0), or instead the chain
//   output's and the untouched copy's half-size boxes read back and the
//   plane computed into the picture on the CPU (1), which must give the
//   same bytes.
// - BM_VideoCopy: the video filter's half-size copy of the camera image
//   (the copy shader into 640x360) whole (argument 0, as with several
//   pipes) and inside the full look's face box grown by the pipes' reach
//   (argument 1, 250x250), what bounding the copy with several pipes would
//   save.
#include "MakeupScripts/Compositing/Benchmarks/ShaderBenchmarkProgram.h"
#include "Platform/EAGL/EAGLContext.h"
#include "Runtime/GfxDevice/ChangePlaneCPU.h"
#include "Runtime/GfxDevice/opengles/IncludesGLES.h"
#include "cmake/EngineBenchmarkMain.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace
{
constexpr int kScreenW = 1280, kScreenH = 720, kChainW = 640, kChainH = 360;
constexpr int kBox = 490;

#define DISPLAY_GL_FUNCTIONS(X)                                                                                         \
    X(glActiveTexture) X(glAttachShader) X(glBindFramebuffer) X(glBindTexture) X(glBindVertexArray)                    \
    X(glCheckFramebufferStatus) X(glCompileShader) X(glCreateProgram) X(glCreateShader) X(glDeleteProgram)              \
    X(glDeleteShader) X(glDrawArrays) X(glEnable) X(glFinish) X(glFramebufferTexture2D) X(glGenFramebuffers)           \
    X(glGenTextures) X(glGenVertexArrays) X(glGetProgramInfoLog) X(glGetProgramiv) X(glGetShaderInfoLog)                \
    X(glGetShaderiv) X(glGetUniformLocation) X(glLinkProgram) X(glScissor) X(glShaderSource) X(glTexParameteri)        \
    X(glTexStorage2D) X(glTexSubImage2D) X(glUniform1f) X(glUniform1i) X(glUniform4f) X(glUseProgram) X(glViewport)    \
    X(glBindRenderbuffer) X(glClear) X(glClearColor) X(glDepthFunc) X(glDepthMask) X(glDisable)                        \
    X(glFramebufferParameteri) X(glFramebufferRenderbuffer) X(glGenRenderbuffers) X(glGetError) X(glReadPixels)        \
    X(glRenderbufferStorage) X(glTexImage2D) X(glDeleteFramebuffers) X(glPixelStorei)

struct Gl
{
#define DISPLAY_GL_MEMBER(name) decltype(&::name) name = nullptr;
    DISPLAY_GL_FUNCTIONS(DISPLAY_GL_MEMBER)
#undef DISPLAY_GL_MEMBER
};

// Textures: the camera image, the untouched copy, the chain's output (the
// copy changed over a face-shaped ellipse), the screen, the copy's target
// and the screen as the host makes it.
enum Texture
{
    kCamera,
    kVideo,
    kChain,
    kScreen,
    kCopyTarget,
    kHostScreen,
    kTextureCount
};

struct Rig
{
    std::unique_ptr<eagl::Context> context;
    Gl gl;
    GLuint textures[kTextureCount] = {};
    GLuint screenFramebuffer = 0;
    GLuint copyFramebuffer = 0;
    GLuint hostScreenFramebuffer = 0;
    GLuint hostDepthStencil = 0;
    GLuint vertexArray = 0;
};
Rig* s_Rig = nullptr;

using namespace tavrin::compositing::shaderbenchmarks;

void Upload(const Gl& gl, GLuint texture, int width, int height, const std::vector<uint8_t>& texels)
{
    gl.glBindTexture(GL_TEXTURE_2D, texture);
    gl.glTexStorage2D(GL_TEXTURE_2D, 1, GL_RGBA8, width, height);
    if (!texels.empty())
        gl.glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
    gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
}

std::vector<uint8_t> Random(size_t pixels, uint32_t state)
{
    std::vector<uint8_t> texels(pixels * 4);
    for (size_t i = 0; i < texels.size(); ++i)
        texels[i] = i % 4 == 3 ? 255 : uint8_t((state = state * 1664525u + 1013904223u) >> 24);
    return texels;
}

// The chain's output: the copy, with other texels where `changed` says so
// inside the box (in chain texels, centred as the box on the screen).
template<class Changed>
std::vector<uint8_t> ChainOver(const std::vector<uint8_t>& video, Changed changed)
{
    std::vector<uint8_t> chain = video;
    const int half = kBox / 4;
    for (int y = kChainH / 2 - half; y < kChainH / 2 + half; ++y)
        for (int x = kChainW / 2 - half; x < kChainW / 2 + half; ++x)
            if (changed((x - kChainW / 2 + 0.5) / half, (y - kChainH / 2 + 0.5) / half))
                for (int c = 0; c < 3; ++c)
                {
                    uint8_t& t = chain[(size_t(y) * kChainW + x) * 4 + c];
                    t = uint8_t(t ^ 0x5a);
                }
    return chain;
}

// The screen as the OpenGL ES host makes it where the driver stores BGRA
// blue first: a blue-first texture, rows flipped, the shared D24S8 buffer
// on depth and stencil; false when the driver refuses any of it.
bool MakeHostScreen(Rig& rig)
{
    const Gl& gl = rig.gl;
    gl.glBindTexture(GL_TEXTURE_2D, rig.textures[kHostScreen]);
    gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    gl.glTexImage2D(GL_TEXTURE_2D, 0, GL_BGRA_EXT, kScreenW, kScreenH, 0, GL_BGRA_EXT, GL_UNSIGNED_BYTE, nullptr);
    gl.glGenRenderbuffers(1, &rig.hostDepthStencil);
    gl.glBindRenderbuffer(GL_RENDERBUFFER, rig.hostDepthStencil);
    gl.glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, kScreenW, kScreenH);
    gl.glGenFramebuffers(1, &rig.hostScreenFramebuffer);
    gl.glBindFramebuffer(GL_FRAMEBUFFER, rig.hostScreenFramebuffer);
    gl.glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, rig.textures[kHostScreen], 0);
    gl.glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, rig.hostDepthStencil);
    gl.glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_STENCIL_ATTACHMENT, GL_RENDERBUFFER, rig.hostDepthStencil);
    gl.glFramebufferParameteri(GL_FRAMEBUFFER, GL_FRAMEBUFFER_FLIP_Y_MESA, GL_TRUE);
    return gl.glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE && gl.glGetError() == GL_NO_ERROR;
}

void SetUp()
{
    auto rig = std::make_unique<Rig>();
    std::string error;
    rig->context = eagl::Context::Create(eagl::RenderingAPI::kOpenGLES3, nullptr, &error);
    if (rig->context == nullptr || !eagl::Context::SetCurrent(rig->context.get(), &error))
        return;
    Gl& gl = rig->gl;
#define DISPLAY_GL_LOAD(name) gl.name = reinterpret_cast<decltype(&::name)>(eagl::GetProcAddress(#name));
    DISPLAY_GL_FUNCTIONS(DISPLAY_GL_LOAD)
#undef DISPLAY_GL_LOAD
    gl.glGenTextures(kTextureCount, rig->textures);
    const std::vector<uint8_t> video = Random(size_t(kChainW) * kChainH, 7u);
    Upload(gl, rig->textures[kCamera], kScreenW, kScreenH, Random(size_t(kScreenW) * kScreenH, 3u));
    Upload(gl, rig->textures[kVideo], kChainW, kChainH, video);
    Upload(gl, rig->textures[kChain], kChainW, kChainH,
           ChainOver(video, [](double x, double y) { return x * x + y * y <= 1.0; }));
    Upload(gl, rig->textures[kScreen], kScreenW, kScreenH, {});
    Upload(gl, rig->textures[kCopyTarget], kChainW, kChainH, {});
    gl.glGenFramebuffers(1, &rig->screenFramebuffer);
    gl.glBindFramebuffer(GL_FRAMEBUFFER, rig->screenFramebuffer);
    gl.glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, rig->textures[kScreen], 0);
    if (gl.glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE)
        return;
    gl.glGenFramebuffers(1, &rig->copyFramebuffer);
    gl.glBindFramebuffer(GL_FRAMEBUFFER, rig->copyFramebuffer);
    gl.glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, rig->textures[kCopyTarget], 0);
    if (gl.glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE)
        return;
    if (!MakeHostScreen(*rig))
        return;
    gl.glGenVertexArrays(1, &rig->vertexArray);
    gl.glBindVertexArray(rig->vertexArray);
    gl.glEnable(GL_SCISSOR_TEST);
    gl.glFinish();
    s_Rig = rig.release();
}

void TearDown()
{
    std::unique_ptr<Rig> rig(s_Rig);
    s_Rig = nullptr;
    eagl::Context::SetCurrent(nullptr, nullptr);
}

void Bind(const Gl& gl, GLuint program, const char* name, int unit, Texture texture)
{
    gl.glActiveTexture(GL_TEXTURE0 + GLenum(unit));
    gl.glBindTexture(GL_TEXTURE_2D, s_Rig->textures[texture]);
    gl.glUniform1i(gl.glGetUniformLocation(program, name), unit);
}

// The display shader's textures and uniforms as the display sets them for
// a camera image shown pixel for pixel, on the program in use.
void BindDisplayInputs(const Gl& gl, GLuint program)
{
    Bind(gl, program, "_MainTex", 0, kChain);
    Bind(gl, program, "_VideoTex", 1, kVideo);
    Bind(gl, program, "_CameraTex", 2, kCamera);
    gl.glUniform4f(gl.glGetUniformLocation(program, "_CameraRect"), 0.0f, 1.0f, 1.0f, -1.0f);
    gl.glUniform1f(gl.glGetUniformLocation(program, "_UseCamera"), 1.0f);
    gl.glUniform1f(gl.glGetUniformLocation(program, "_SwapRedBlue"), 0.0f);
}

// Draws `program` into `framebuffer` over a width x height box at its
// centre, the GL work finished each iteration.
void Run(benchmark::State& state, GLuint program, GLuint framebuffer, int targetW, int targetH, int width, int height)
{
    const Gl& gl = s_Rig->gl;
    gl.glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    gl.glViewport(0, 0, targetW, targetH);
    gl.glScissor((targetW - width) / 2, (targetH - height) / 2, width, height);
    gl.glDrawArrays(GL_TRIANGLES, 0, 3); // compiles the draw's variant
    gl.glFinish();
    for (auto _ : state)
    {
        gl.glDrawArrays(GL_TRIANGLES, 0, 3);
        gl.glFinish();
    }
    gl.glUseProgram(0);
    gl.glDeleteProgram(program);
    state.counters["fragments"] = double(width) * double(height);
    state.counters["ns_per_fragment"] =
        benchmark::Counter(double(width) * double(height) * 1e-9, benchmark::Counter::kIsIterationInvariantRate |
                                                                      benchmark::Counter::kInvert);
}

void BM_ChangePlane(benchmark::State& state)
{
    if (s_Rig == nullptr)
        return state.SkipWithError("no context");
    const Gl& gl = s_Rig->gl;
    std::string error;
    const GLuint program = Program(gl, FragmentOf(ReadSource("Display.glsl")), error);
    if (!error.empty())
        return state.SkipWithError(error.c_str());
    gl.glUseProgram(program);
    BindDisplayInputs(gl, program);
    Run(state, program, s_Rig->screenFramebuffer, kScreenW, kScreenH, kBox, kBox);
}

// The fragment `source` with `keyword` defined after its version line;
// empty when it has none.
std::string WithKeyword(const std::string& source, const char* keyword)
{
    const size_t line = source.find("#version");
    const size_t end = line == std::string::npos ? line : source.find('\n', line);
    if (end == std::string::npos)
        return std::string();
    return source.substr(0, end + 1) + "#define " + keyword + " 1\n" + source.substr(end + 1);
}

// The full-target triangle with the camera texel index the display's
// change-plane vertex stage gives its fragments (for the 1280x720 camera
// image shown pixel for pixel).
constexpr const char* kTexelIndexVertex = R"(#version 300 es
uniform highp vec4 _CameraRect;
uniform highp vec4 _CameraSize;
out highp vec2 vs_TEXCOORD0;
out highp vec2 vs_TEXCOORD1;
void main()
{
    vec2 corner = vec2(float((gl_VertexID & 1) << 2), float((gl_VertexID & 2) << 1));
    vs_TEXCOORD0 = corner * 0.5;
    vs_TEXCOORD1 = (_CameraRect.xy + vs_TEXCOORD0 * _CameraRect.zw) * _CameraSize.xy;
    gl_Position = vec4(corner - 1.0, 0.0, 1.0);
}
)";

// A hash of the screen's bytes after one draw of the box over a cleared
// screen (the program in use).
uint64_t BoxHash(const Gl& gl)
{
    gl.glBindFramebuffer(GL_FRAMEBUFFER, s_Rig->screenFramebuffer);
    gl.glViewport(0, 0, kScreenW, kScreenH);
    gl.glScissor(0, 0, kScreenW, kScreenH);
    gl.glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    gl.glClear(GL_COLOR_BUFFER_BIT);
    gl.glScissor((kScreenW - kBox) / 2, (kScreenH - kBox) / 2, kBox, kBox);
    gl.glDrawArrays(GL_TRIANGLES, 0, 3);
    std::vector<uint8_t> pixels(size_t(kScreenW) * kScreenH * 4);
    gl.glReadPixels(0, 0, kScreenW, kScreenH, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    uint64_t hash = 1469598103934665603ull;
    for (uint8_t b : pixels)
        hash = (hash ^ b) * 1099511628211ull;
    return hash;
}

// The display shader's program reading the camera filtered (false) or its
// change-plane variant fetching it by index (true), in use with the
// display's inputs; 0 with the error in `error`.
GLuint UseDisplayProgram(const Gl& gl, bool fetch, std::string& error)
{
    const std::string display = FragmentOf(ReadSource("Display.glsl"));
    const std::string fragment = fetch ? WithKeyword(display, "CHANGE_PLANE") : display;
    if (fragment.empty())
    {
        error = "the display shader has no fragment stage to build";
        return 0;
    }
    const GLuint program = Program(gl, fragment, error, fetch ? kTexelIndexVertex : kVertex);
    if (!error.empty())
    {
        gl.glDeleteProgram(program);
        return 0;
    }
    gl.glUseProgram(program);
    BindDisplayInputs(gl, program);
    gl.glUniform4f(gl.glGetUniformLocation(program, "_CameraSize"), float(kScreenW), float(kScreenH), 0.0f, 0.0f);
    return program;
}

// Before timing, both programs must draw the box's bytes alike; else the
// fetching case is skipped.
void BM_ChangePlaneCameraRead(benchmark::State& state)
{
    if (s_Rig == nullptr)
        return state.SkipWithError("no context");
    const Gl& gl = s_Rig->gl;
    const bool fetch = state.range(0) == 1;
    std::string error;
    uint64_t filtered = 0;
    if (fetch)
    {
        const GLuint reference = UseDisplayProgram(gl, false, error);
        if (reference == 0)
            return state.SkipWithError(error.c_str());
        filtered = BoxHash(gl);
        gl.glUseProgram(0);
        gl.glDeleteProgram(reference);
    }
    const GLuint program = UseDisplayProgram(gl, fetch, error);
    if (program == 0)
        return state.SkipWithError(error.c_str());
    if (fetch && BoxHash(gl) != filtered)
    {
        gl.glUseProgram(0);
        gl.glDeleteProgram(program);
        return state.SkipWithError("the fetch draws other bytes than the filtered read");
    }
    Run(state, program, s_Rig->screenFramebuffer, kScreenW, kScreenH, kBox, kBox);
}

// A box's rows [y0, y1) and columns [x0, x1), in pixels of the box.
struct Band
{
    int y0, y1, x0, x1;
    int64_t Pixels() const { return int64_t(y1 - y0) * (x1 - x0); }
};

// The fewest-pixel cover of the ellipse inscribed in the box by `count`
// bands cut on multiples of `step` rows, each centred and as wide as the
// ellipse in its rows plus `margin` pixels a side.
std::vector<Band> EllipseBands(int count, int step, int margin)
{
    const int rows = (kBox + step - 1) / step;
    const double radius = kBox / 2.0;
    std::vector<int> half(size_t(rows), 0);
    for (int r = 0; r < rows; ++r)
    {
        // The widest point of the rows: the one nearest the centre.
        const double top = r * step - radius, bottom = std::min(kBox, (r + 1) * step) - radius;
        const double nearest = top <= 0.0 && bottom >= 0.0 ? 0.0 : std::min(std::fabs(top), std::fabs(bottom));
        const double width = std::sqrt(std::max(0.0, 1.0 - (nearest / radius) * (nearest / radius)));
        half[size_t(r)] = std::min(kBox / 2, int(std::ceil(width * radius)) + margin);
    }
    const auto widest = [&](int from, int to) { return *std::max_element(half.begin() + from, half.begin() + to); };
    // best[k][j]: the fewest pixels covering rows [0, j) with k bands.
    constexpr int64_t kNone = INT64_MAX / 2;
    std::vector<std::vector<int64_t>> best(size_t(count) + 1, std::vector<int64_t>(size_t(rows) + 1, kNone));
    std::vector<std::vector<int>> cut(size_t(count) + 1, std::vector<int>(size_t(rows) + 1, 0));
    best[0][0] = 0;
    for (int k = 1; k <= count; ++k)
        for (int j = 1; j <= rows; ++j)
            for (int i = k - 1; i < j; ++i)
            {
                const int64_t pixels = best[size_t(k - 1)][size_t(i)] + int64_t(2) * widest(i, j) * (j - i) * step;
                if (pixels < best[size_t(k)][size_t(j)])
                {
                    best[size_t(k)][size_t(j)] = pixels;
                    cut[size_t(k)][size_t(j)] = i;
                }
            }
    std::vector<Band> bands;
    for (int k = count, j = rows; k > 0 && j > 0; --k)
    {
        const int i = cut[size_t(k)][size_t(j)];
        const int w = widest(i, j);
        bands.push_back(Band{i * step, std::min(kBox, j * step), kBox / 2 - w, kBox / 2 + w});
        j = i;
    }
    return bands;
}

void BM_ChangePlaneShape(benchmark::State& state)
{
    if (s_Rig == nullptr)
        return state.SkipWithError("no context");
    const Gl& gl = s_Rig->gl;
    std::string error;
    const GLuint program = UseDisplayProgram(gl, false, error);
    if (program == 0)
        return state.SkipWithError(error.c_str());
    // Cuts on multiples of 4 rows, each band 4 pixels wider a side than
    // the ellipse (the filtered read's reach and the boxes' rounding).
    std::vector<Band> bands{Band{0, kBox, 0, kBox}};
    if (state.range(0) != 0)
        bands = EllipseBands(int(state.range(1)), 4, 4);
    int64_t pixels = 0;
    for (const Band& band : bands)
        pixels += band.Pixels();
    if (state.range(0) == 2)
        bands = {Band{0, int(pixels / kBox), 0, kBox}};
    pixels = 0;
    for (const Band& band : bands)
        pixels += band.Pixels();
    const int left = (kScreenW - kBox) / 2, bottom = (kScreenH - kBox) / 2;
    gl.glBindFramebuffer(GL_FRAMEBUFFER, s_Rig->screenFramebuffer);
    gl.glViewport(0, 0, kScreenW, kScreenH);
    const auto once = [&] {
        for (const Band& band : bands)
        {
            gl.glScissor(left + band.x0, bottom + band.y0, band.x1 - band.x0, band.y1 - band.y0);
            gl.glDrawArrays(GL_TRIANGLES, 0, 3);
        }
        gl.glFinish();
    };
    once(); // compiles the draw's variant
    for (auto _ : state)
        once();
    gl.glUseProgram(0);
    gl.glDeleteProgram(program);
    state.counters["fragments"] = double(pixels);
    state.counters["ns_per_box_pixel"] =
        benchmark::Counter(double(kBox) * double(kBox) * 1e-9, benchmark::Counter::kIsIterationInvariantRate |
                                                                   benchmark::Counter::kInvert);
}

// The plain copy of the camera texture, in use; 0 (the benchmark skipped)
// without a context or when it does not build.
GLuint UseCameraCopy(benchmark::State& state)
{
    if (s_Rig == nullptr)
    {
        state.SkipWithError("no context");
        return 0;
    }
    const Gl& gl = s_Rig->gl;
    std::string error;
    const GLuint program = Program(gl, FragmentOf(ReadSource("Copy.glsl")), error);
    if (!error.empty())
    {
        state.SkipWithError(error.c_str());
        return 0;
    }
    gl.glUseProgram(program);
    Bind(gl, program, "_MainTex", 0, kCamera);
    gl.glUniform1f(gl.glGetUniformLocation(program, "_SwapRedBlue"), 0.0f);
    return program;
}

void BM_ChangePlane_OneReadPeer(benchmark::State& state)
{
    if (const GLuint program = UseCameraCopy(state))
        Run(state, program, s_Rig->screenFramebuffer, kScreenW, kScreenH, kBox, kBox);
}

void BM_VideoCopy(benchmark::State& state)
{
    const bool whole = state.range(0) == 0;
    if (const GLuint program = UseCameraCopy(state))
        Run(state, program, s_Rig->copyFramebuffer, kChainW, kChainH, whole ? kChainW : 250, whole ? kChainH : 250);
}

// The display shader's fragment with every fragment discarded before its
// reads (a condition the compiler cannot fold away); empty when the source
// has no body where one is looked for.
std::string DiscardingAtStart(const std::string& fragment)
{
    const size_t main = fragment.find("void main()");
    const size_t body = main == std::string::npos ? main : fragment.find('{', main);
    if (body == std::string::npos)
        return std::string();
    return fragment.substr(0, body + 1) + "\n    if (gl_FragCoord.x >= 0.0)\n        discard;" + fragment.substr(body + 1);
}

// The plane's box on a target, by the display shader, a constant colour, a
// clear or the display shader discarding everything; before timing, the
// box's centre must show the colour drawn (the display shader's output is
// not known here, so it is checked only to have changed the cleared
// target; the discarding one, to have left it cleared).
void BM_ChangePlaneTarget(benchmark::State& state)
{
    if (s_Rig == nullptr)
        return state.SkipWithError("no context");
    const Gl& gl = s_Rig->gl;
    const bool hostScreen = state.range(0) == 1;
    enum Work { kDisplayShader, kConstantColour, kClear, kDiscarded };
    const Work work = Work(state.range(1));
    constexpr uint8_t kColour[4] = {51, 102, 153, 255};
    constexpr uint8_t kCleared[4] = {};
    const std::string display = FragmentOf(ReadSource("Display.glsl"));
    const std::string fragment = work == kConstantColour ? std::string("#version 300 es\n"
                                                                       "layout(location = 0) out highp vec4 o;\n"
                                                                       "void main() { o = vec4(0.2, 0.4, 0.6, 1.0); }\n")
                                 : work == kDiscarded ? DiscardingAtStart(display)
                                                      : display;
    if (fragment.empty())
        return state.SkipWithError("the display shader has no body to discard in");
    std::string error;
    const GLuint program = Program(gl, fragment, error);
    if (!error.empty())
        return state.SkipWithError(error.c_str());
    gl.glUseProgram(program);
    if (work == kDisplayShader || work == kDiscarded)
        BindDisplayInputs(gl, program);
    gl.glBindFramebuffer(GL_FRAMEBUFFER, hostScreen ? s_Rig->hostScreenFramebuffer : s_Rig->screenFramebuffer);
    gl.glViewport(0, 0, kScreenW, kScreenH);
    gl.glScissor((kScreenW - kBox) / 2, (kScreenH - kBox) / 2, kBox, kBox);
    gl.glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    gl.glClear(GL_COLOR_BUFFER_BIT);
    if (hostScreen)
    {
        gl.glEnable(GL_DEPTH_TEST);
        gl.glDepthFunc(GL_ALWAYS);
        gl.glDepthMask(GL_FALSE);
    }
    gl.glClearColor(kColour[0] / 255.0f, kColour[1] / 255.0f, kColour[2] / 255.0f, 1.0f);
    auto once = [&] {
        if (work == kClear)
            gl.glClear(GL_COLOR_BUFFER_BIT);
        else
            gl.glDrawArrays(GL_TRIANGLES, 0, 3);
        gl.glFinish();
    };
    once(); // compiles the draw's variant
    uint8_t centre[4] = {};
    gl.glReadPixels(kScreenW / 2, kScreenH / 2, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, centre);
    const bool drawn = work == kDisplayShader ? centre[3] != 0
                       : work == kDiscarded   ? std::equal(centre, centre + 4, kCleared)
                                              : std::equal(centre, centre + 4, kColour);
    if (drawn)
        for (auto _ : state)
            once();
    gl.glDisable(GL_DEPTH_TEST);
    gl.glDepthMask(GL_TRUE);
    gl.glUseProgram(0);
    gl.glDeleteProgram(program);
    if (!drawn)
        return state.SkipWithError("the box does not show what was drawn");
    state.counters["ns_per_fragment"] =
        benchmark::Counter(double(kBox) * double(kBox) * 1e-9, benchmark::Counter::kIsIterationInvariantRate |
                                                                   benchmark::Counter::kInvert);
}



// The screen's picture before the plane: the camera image as the host's
// screen shows it (rows bottom first, blue first).
std::vector<uint8_t> CameraPicture()
{
    const std::vector<uint8_t> camera = Random(size_t(kScreenW) * kScreenH, 3u);
    std::vector<uint8_t> picture(camera.size());
    const size_t row = size_t(kScreenW) * 4;
    for (int y = 0; y < kScreenH; ++y)
        for (size_t i = 0; i < row; i += 4)
        {
            const uint8_t* t = camera.data() + size_t(kScreenH - 1 - y) * row + i;
            uint8_t* p = picture.data() + size_t(y) * row + i;
            p[0] = t[2];
            p[1] = t[1];
            p[2] = t[0];
            p[3] = t[3];
        }
    return picture;
}

void BM_ChangePlanePresent(benchmark::State& state)
{
    if (s_Rig == nullptr)
        return state.SkipWithError("no context");
    const Gl& gl = s_Rig->gl;
    const bool onCPU = state.range(0) == 1;
    const RectInt box((kScreenW - kBox) / 2, (kScreenH - kBox) / 2, kBox, kBox);
    const RectInt reads = changeplane::SourceBoxFor(box, kChainW, kChainH);
    const std::vector<uint8_t> camera = CameraPicture();
    std::vector<uint8_t> picture = camera;
    std::vector<uint8_t> chain(size_t(reads.width) * reads.height * 4), video(chain.size());
    std::vector<uint8_t> scratch(changeplane::ScratchBytesFor(box));
    GLuint framebuffers[2] = {};
    gl.glGenFramebuffers(2, framebuffers);
    const Texture sources[2] = {kChain, kVideo};
    for (int i = 0; i < 2; ++i)
    {
        gl.glBindFramebuffer(GL_FRAMEBUFFER, framebuffers[i]);
        gl.glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, s_Rig->textures[sources[i]], 0);
    }
    gl.glPixelStorei(GL_PACK_ALIGNMENT, 1);
    gl.glPixelStorei(GL_PACK_ROW_LENGTH, kScreenW);
    std::string error;
    const GLuint program = UseDisplayProgram(gl, true, error);
    const auto drawn = [&] {
        gl.glBindFramebuffer(GL_FRAMEBUFFER, s_Rig->hostScreenFramebuffer);
        gl.glViewport(0, 0, kScreenW, kScreenH);
        gl.glScissor(box.x, box.y, box.width, box.height);
        gl.glDrawArrays(GL_TRIANGLES, 0, 3);
        gl.glReadPixels(box.x, box.y, box.width, box.height, GL_BGRA_EXT, GL_UNSIGNED_BYTE,
                        picture.data() + (size_t(box.y) * kScreenW + box.x) * 4);
    };
    const auto computed = [&] {
        gl.glPixelStorei(GL_PACK_ROW_LENGTH, 0);
        for (int i = 0; i < 2; ++i)
        {
            gl.glBindFramebuffer(GL_FRAMEBUFFER, framebuffers[i]);
            gl.glReadPixels(reads.x, reads.y, reads.width, reads.height, GL_BGRA_EXT, GL_UNSIGNED_BYTE,
                            (i == 0 ? chain : video).data());
        }
        gl.glPixelStorei(GL_PACK_ROW_LENGTH, kScreenW);
        const size_t row = size_t(reads.width) * 4;
        if (!changeplane::Compose(picture.data(), kScreenW, kScreenH, box, changeplane::SourceBox{chain.data(), row, reads},
                                  changeplane::SourceBox{video.data(), row, reads}, kChainW, kChainH, scratch))
            error = "the CPU plane refused the box";
    };
    if (program != 0)
    {
        // The host screen shows the camera image under the box, as the
        // picture does, so both ways must leave the same picture.
        drawn(); // compiles the draw's variant
        const std::vector<uint8_t> want = picture;
        picture = camera;
        computed();
        if (error.empty() && picture != want)
            error = "the CPU plane gives other bytes than the drawn plane";
    }
    if (error.empty())
        for (auto _ : state)
        {
            if (onCPU)
                computed();
            else
                drawn();
        }
    gl.glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    gl.glBindFramebuffer(GL_FRAMEBUFFER, 0);
    gl.glDeleteFramebuffers(2, framebuffers);
    gl.glUseProgram(0);
    gl.glDeleteProgram(program);
    if (!error.empty())
        return state.SkipWithError(error.c_str());
    state.counters["ns_per_pixel"] = benchmark::Counter(double(kBox) * double(kBox) * 1e-9,
                                                        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ChangePlane)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ChangePlane_OneReadPeer)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ChangePlaneCameraRead)->DenseRange(0, 1)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ChangePlaneShape)
    ->Args({0, 1})
    ->Args({1, 4})
    ->Args({1, 6})
    ->Args({1, 8})
    ->Args({2, 6})
    ->Args({2, 8})
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ChangePlanePresent)->DenseRange(0, 1)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_VideoCopy)->DenseRange(0, 1)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ChangePlaneTarget)->ArgsProduct({{0, 1}, {0, 1, 2, 3}})->UseRealTime()->Unit(benchmark::kMicrosecond);
} // namespace

int main(int argc, char** argv)
{
    EngineBenchmarkHooks hooks;
    hooks.setUp = SetUp;
    hooks.tearDown = TearDown;
    return RunEngineBenchmarks(argc, argv, hooks);
}
