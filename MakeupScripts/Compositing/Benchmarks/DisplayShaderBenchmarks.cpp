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
// - BM_VideoCopy: the video filter's half-size copy of the camera image
//   (the copy shader into 640x360) whole (argument 0, as with several
//   pipes) and inside the full look's face box grown by the pipes' reach
//   (argument 1, 250x250), what bounding the copy with several pipes would
//   save.
#include "MakeupScripts/Compositing/Benchmarks/ShaderBenchmarkProgram.h"
#include "Platform/EAGL/EAGLContext.h"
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
    X(glRenderbufferStorage) X(glTexImage2D)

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

BENCHMARK(BM_ChangePlane)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ChangePlane_OneReadPeer)->UseRealTime()->Unit(benchmark::kMicrosecond);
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
