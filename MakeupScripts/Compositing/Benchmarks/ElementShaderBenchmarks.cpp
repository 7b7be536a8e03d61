// What each element shader costs on the OpenGL ES device (Mesa's software
// rasteriser, surfaceless EGL): the fragment stage of a compositing shader
// drawn over one box of a half-720p target (640x360, the try-on's target
// size) with the GL work finished every iteration, so one iteration is one
// pass's shading. The boxes are a full look's at 720p (lips 84x48, gloss
// 112x76, face and cheeks 232x252, eyelids 172x56, liner 204x51), the
// uniforms the templates' (blur radii 1, 2, 3, 5). Each shader the pipes
// now draw beside its peer, the same picture as drawn before: the
// fixed-radius blur and fold beside the general ones (the radius a
// uniform, the loop over it), the blends' and the gloss's texel fetch
// beside filtered sampling at the same coordinate, so each ratio is that
// change's gain. The colour shader over a whole box bounds a mesh pass
// (the mesh covers less). A blend that does its blur's x axis, or both
// axes of its blurred mask, is measured beside the two passes it
// replaces, each finished before the next.
//
// The fragment stages are the packed shaders' own sources (Data/Shaders),
// under a vertex stage of this file's that covers the target with one
// triangle; the box is the scissor, as a bounded pass's is.
#include "MakeupScripts/Compositing/Benchmarks/ShaderBenchmarkProgram.h"
#include "Platform/EAGL/EAGLContext.h"
#include "Runtime/GfxDevice/opengles/IncludesGLES.h"
#include "cmake/EngineBenchmarkMain.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace
{
constexpr int kWidth = 640, kHeight = 360;

#define ELEMENT_GL_FUNCTIONS(X)                                                                                         \
    X(glActiveTexture) X(glAttachShader) X(glBindFramebuffer) X(glBindTexture) X(glBindVertexArray)                    \
    X(glCheckFramebufferStatus) X(glCompileShader) X(glCreateProgram) X(glCreateShader) X(glDeleteProgram)              \
    X(glDeleteShader) X(glDisable) X(glDrawArrays) X(glEnable) X(glFinish) X(glFramebufferTexture2D)                   \
    X(glGenFramebuffers) X(glGenTextures) X(glGenVertexArrays) X(glGetProgramInfoLog) X(glGetProgramiv)                \
    X(glGetShaderInfoLog) X(glGetShaderiv) X(glGetUniformLocation) X(glLinkProgram) X(glScissor) X(glShaderSource)     \
    X(glTexParameteri) X(glTexStorage2D) X(glTexSubImage2D) X(glUniform1f) X(glUniform1i) X(glUniform4f)               \
    X(glUseProgram) X(glViewport)

struct Gl
{
#define ELEMENT_GL_MEMBER(name) decltype(&::name) name = nullptr;
    ELEMENT_GL_FUNCTIONS(ELEMENT_GL_MEMBER)
#undef ELEMENT_GL_MEMBER
};

// One uniform: a float, a vec4, or a sampler on a texture unit.
struct Uniform
{
    std::string name;
    float value[4] = {0, 0, 0, 0};
    int components = 1;
    int unit = -1;
    bool emptyMask = false; // the sampler reads the mostly empty mask
};

struct Rig
{
    std::unique_ptr<eagl::Context> context;
    Gl gl;
    GLuint textures[4] = {};
    GLuint emptyMask = 0; // alpha 0 but for the cheeks' two patches
    GLuint framebuffer = 0;
    GLuint target = 0;
    GLuint vertexArray = 0;
};
Rig* s_Rig = nullptr;

using namespace tavrin::compositing::shaderbenchmarks;

void SetUp()
{
    auto rig = std::make_unique<Rig>();
    std::string error;
    rig->context = eagl::Context::Create(eagl::RenderingAPI::kOpenGLES3, nullptr, &error);
    if (rig->context == nullptr || !eagl::Context::SetCurrent(rig->context.get(), &error))
        return;
    Gl& gl = rig->gl;
#define ELEMENT_GL_LOAD(name) gl.name = reinterpret_cast<decltype(&::name)>(eagl::GetProcAddress(#name));
    ELEMENT_GL_FUNCTIONS(ELEMENT_GL_LOAD)
#undef ELEMENT_GL_LOAD
    // Inputs of pseudo-random texels, bilinear and repeating as the
    // engine's render textures are; the target one of them.
    std::vector<uint8_t> texels(size_t(kWidth) * kHeight * 4);
    uint32_t state = 12345u;
    gl.glGenTextures(4, rig->textures);
    for (GLuint texture : rig->textures)
    {
        for (uint8_t& b : texels)
            b = uint8_t((state = state * 1664525u + 1013904223u) >> 24);
        gl.glBindTexture(GL_TEXTURE_2D, texture);
        gl.glTexStorage2D(GL_TEXTURE_2D, 1, GL_RGBA8, kWidth, kHeight);
        gl.glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, kWidth, kHeight, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
        gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
        gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
    }
    rig->target = rig->textures[3];
    // A mask of the blush's kind over the cheeks' box: two patches in a
    // band across its middle, alpha 0 elsewhere (most of the box).
    {
        std::vector<uint8_t> mask(size_t(kWidth) * kHeight * 4, 0);
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x)
            {
                const float u = float(x) / kWidth, v = float(y) / kHeight;
                auto inside = [&](float cu) { return ((u - cu) * (u - cu)) / (0.06f * 0.06f) + ((v - 0.5f) * (v - 0.5f)) / (0.06f * 0.06f) < 1.0f; };
                if (inside(0.4f) || inside(0.6f))
                    for (int c = 0; c < 4; ++c)
                        mask[(size_t(y) * kWidth + x) * 4 + c] = 200;
            }
        gl.glGenTextures(1, &rig->emptyMask);
        gl.glBindTexture(GL_TEXTURE_2D, rig->emptyMask);
        gl.glTexStorage2D(GL_TEXTURE_2D, 1, GL_RGBA8, kWidth, kHeight);
        gl.glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, kWidth, kHeight, GL_RGBA, GL_UNSIGNED_BYTE, mask.data());
        gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    }
    gl.glGenFramebuffers(1, &rig->framebuffer);
    gl.glBindFramebuffer(GL_FRAMEBUFFER, rig->framebuffer);
    gl.glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, rig->target, 0);
    if (gl.glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE)
        return;
    gl.glGenVertexArrays(1, &rig->vertexArray);
    gl.glBindVertexArray(rig->vertexArray);
    gl.glViewport(0, 0, kWidth, kHeight);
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

// Draws the fragment stage over a width x height box at the target's
// centre, the GL work finished each iteration.
void DrawShader(benchmark::State& state, const std::string& fragment, const std::vector<Uniform>& uniforms, int width,
                int height)
{
    if (s_Rig == nullptr)
        return state.SkipWithError("no context");
    const Gl& gl = s_Rig->gl;
    std::string error;
    const GLuint program = Program(gl, fragment, error);
    if (!error.empty())
        return state.SkipWithError(error.c_str());
    gl.glUseProgram(program);
    for (const Uniform& uniform : uniforms)
    {
        const GLint at = gl.glGetUniformLocation(program, uniform.name.c_str());
        if (uniform.unit >= 0)
        {
            gl.glActiveTexture(GL_TEXTURE0 + GLenum(uniform.unit));
            gl.glBindTexture(GL_TEXTURE_2D, uniform.emptyMask ? s_Rig->emptyMask : s_Rig->textures[uniform.unit]);
            gl.glUniform1i(at, uniform.unit);
        }
        else if (uniform.components == 4)
            gl.glUniform4f(at, uniform.value[0], uniform.value[1], uniform.value[2], uniform.value[3]);
        else
            gl.glUniform1f(at, uniform.value[0]);
    }
    gl.glScissor((kWidth - width) / 2, (kHeight - height) / 2, width, height);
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
}

Uniform Scalar(const char* name, float value)
{
    Uniform u;
    u.name = name;
    u.value[0] = u.value[1] = u.value[2] = u.value[3] = value;
    return u;
}
Uniform Vector(const char* name, float value)
{
    Uniform u = Scalar(name, value);
    u.components = 4;
    return u;
}
Uniform Sampler(const char* name, int unit)
{
    Uniform u;
    u.name = name;
    u.unit = unit;
    return u;
}
Uniform Box()
{
    Uniform u;
    u.name = "_BoundingBox";
    u.components = 4;
    u.value[0] = 0.0f;
    u.value[1] = 0.0f;
    u.value[2] = 1.0f;
    u.value[3] = 1.0f;
    return u;
}

struct Box2
{
    int width, height;
};
// The full look's boxes at 720p, in the half-size targets.
constexpr Box2 kLips{84, 48}, kGloss{112, 76}, kCheeks{232, 252}, kEyelids{172, 56}, kLiner{204, 51};
const Box2 kBoxes[] = {kLips, kGloss, kCheeks, kEyelids, kLiner};

// The source with a variant keyword defined after its version line, as the
// shader pack compiles a pass's variant.
std::string WithKeyword(const std::string& fragment, const std::string& keyword)
{
    const size_t line = fragment.find('\n') + 1;
    return fragment.substr(0, line) + "#define " + keyword + " 1\n" + fragment.substr(line);
}

// The blends' former sampling, the peer of their texel fetch: filtered
// sampling at the fragment's texture coordinate.
std::string FilteredSampling(std::string fragment)
{
    for (const char* t : {"_MainTex", "_TopTex", "_MaskTex"})
    {
        const std::string from = std::string("Texel(") + t + ")";
        const std::string to = std::string("texture(") + t + ", vs_TEXCOORD0)";
        for (size_t at = fragment.find(from); at != std::string::npos; at = fragment.find(from, at + to.size()))
            fragment.replace(at, from.size(), to);
    }
    return fragment;
}

// ---- the blur, one axis: the fixed-radius variant and its peer --------------------------
// Arguments: radius, axis, box (index into kBoxes).

void BlurCase(benchmark::State& state, bool fixedRadius)
{
    const int radius = int(state.range(0));
    std::string fragment = FragmentOf(ReadSource("Blur.glsl"));
    if (fixedRadius)
        fragment = WithKeyword(fragment, "BLUR_RADIUS_" + std::to_string(radius));
    const Box2 box = kBoxes[state.range(2)];
    DrawShader(state, fragment,
               {Sampler("_MainTex", 0), Scalar("radius", float(radius)), Scalar("_BlurAxis", float(state.range(1)))},
               box.width, box.height);
}
void BM_Blur_FixedRadius(benchmark::State& state) { BlurCase(state, true); }
void BM_Blur_GeneralPeer(benchmark::State& state) { BlurCase(state, false); }

// ---- the combine that folds a blur's y axis ---------------------------------------------
// Arguments: radius, box.

std::vector<Uniform> BlendUniforms(std::vector<Uniform> extra)
{
    std::vector<Uniform> uniforms = {Sampler("_MainTex", 0), Sampler("_TopTex", 1), Sampler("_MaskTex", 2), Box()};
    for (Uniform& u : extra)
        uniforms.push_back(std::move(u));
    return uniforms;
}
void FoldCase(benchmark::State& state, bool fixedRadius)
{
    const int radius = int(state.range(0));
    std::string fragment = FragmentOf(ReadSource("Blend_normal.glsl"));
    if (fixedRadius)
        fragment = WithKeyword(fragment, "TOP_BLUR_RADIUS_" + std::to_string(radius));
    else
        fragment = FilteredSampling(fragment);
    const Box2 box = kBoxes[state.range(1)];
    DrawShader(state, fragment, BlendUniforms({Scalar("_TopBlur", 1.0f), Scalar("_TopBlurRadius", float(radius))}),
               box.width, box.height);
}
void BM_TopBlurCombine_FixedRadius(benchmark::State& state) { FoldCase(state, true); }
// The combine as it was: the general fold, filtered sampling.
void BM_TopBlurCombine_GeneralPeer(benchmark::State& state) { FoldCase(state, false); }

// The combine over a mask that is empty over most of its box (the blush's
// two patches in the face's box): the fold reads its 2 r + 1 taps only
// where the mask is not empty, beside its peer, the same shader reading
// them everywhere. Argument: radius, mask (0: empty but for the patches,
// 1: the pseudo-random one, nowhere empty).
std::string WithoutEarlyOut(std::string fragment)
{
    const size_t line = fragment.find("// empty-mask early out");
    if (line == std::string::npos)
        return fragment;
    const size_t begin = fragment.rfind('\n', line) + 1;
    return fragment.erase(begin, fragment.find('\n', line) - begin);
}
void EmptyMaskCase(benchmark::State& state, bool earlyOut)
{
    const int radius = int(state.range(0));
    std::string fragment = WithKeyword(FragmentOf(ReadSource("Blend_normal.glsl")), "TOP_BLUR_RADIUS_" + std::to_string(radius));
    if (!earlyOut)
        fragment = WithoutEarlyOut(fragment);
    std::vector<Uniform> uniforms = BlendUniforms({Scalar("_TopBlur", 1.0f), Scalar("_TopBlurRadius", float(radius))});
    uniforms[2].emptyMask = state.range(1) == 0;
    DrawShader(state, fragment, uniforms, kCheeks.width, kCheeks.height);
}
void BM_Combine_EmptyMaskEarlyOut(benchmark::State& state) { EmptyMaskCase(state, true); }
void BM_Combine_EmptyMaskReadEverywherePeer(benchmark::State& state) { EmptyMaskCase(state, false); }

// ---- a blend that does its blur's x axis, and its peer, the two passes -------------------
// The fold draws the blend's variant once over the box; its peer draws
// the plain blend and then the fixed-radius blur's x pass over the same
// box, each pass finished before the next starts, as the try-on's passes
// are (each a render of its own). Arguments: radius (1 or 2, the
// multiply blend's variants), box.
struct Pass
{
    GLuint program = 0;
    std::vector<Uniform> uniforms;
};
void BindUniforms(const Gl& gl, const Pass& pass)
{
    gl.glUseProgram(pass.program);
    for (const Uniform& uniform : pass.uniforms)
    {
        const GLint at = gl.glGetUniformLocation(pass.program, uniform.name.c_str());
        if (uniform.unit >= 0)
        {
            gl.glActiveTexture(GL_TEXTURE0 + GLenum(uniform.unit));
            gl.glBindTexture(GL_TEXTURE_2D, s_Rig->textures[uniform.unit]);
            gl.glUniform1i(at, uniform.unit);
        }
        else if (uniform.components == 4)
            gl.glUniform4f(at, uniform.value[0], uniform.value[1], uniform.value[2], uniform.value[3]);
        else
            gl.glUniform1f(at, uniform.value[0]);
    }
}
// Draws the passes one after the other over the box, each finished before
// the next starts, as the try-on's passes are (each a render of its own).
using PassSource = std::pair<std::string, std::vector<Uniform>>;
void DrawPasses(benchmark::State& state, std::vector<PassSource> sources, const Box2& box)
{
    const Gl& gl = s_Rig->gl;
    std::vector<Pass> passes;
    for (auto& [fragment, uniforms] : sources)
    {
        std::string error;
        Pass pass{Program(gl, fragment, error), std::move(uniforms)};
        if (!error.empty())
            return state.SkipWithError(error.c_str());
        passes.push_back(std::move(pass));
    }
    gl.glScissor((kWidth - box.width) / 2, (kHeight - box.height) / 2, box.width, box.height);
    for (const Pass& pass : passes)
    {
        BindUniforms(gl, pass);
        gl.glDrawArrays(GL_TRIANGLES, 0, 3); // compiles the draw's variant
        gl.glFinish();
    }
    for (auto _ : state)
        for (const Pass& pass : passes)
        {
            BindUniforms(gl, pass);
            gl.glDrawArrays(GL_TRIANGLES, 0, 3);
            gl.glFinish();
        }
    gl.glUseProgram(0);
    for (const Pass& pass : passes)
        gl.glDeleteProgram(pass.program);
    state.counters["fragments"] = double(box.width) * double(box.height);
}
// The fixed-radius blur along one axis over a texture of the pass's size
// (the shading does not depend on the texels).
PassSource BlurPass(int radius, bool alongY)
{
    return {WithKeyword(FragmentOf(ReadSource("Blur.glsl")), "BLUR_RADIUS_" + std::to_string(radius)),
            std::vector<Uniform>{Sampler("_MainTex", 0), Scalar("radius", float(radius)), Scalar("_BlurAxis", alongY ? 1.0f : 0.0f)}};
}
// A multiply blend that does one axis of a blur beside it (its variant of
// `keyword` + radius), or its peer, the blend and the fixed-radius blur's
// pass along that axis: the blur after the blend (along x) or before it
// (along y, the blend's mask). Arguments: radius, box.
void AxisFoldCase(benchmark::State& state, bool folded, const char* keyword, bool alongY)
{
    if (s_Rig == nullptr)
        return state.SkipWithError("no context");
    const int radius = int(state.range(0));
    const std::string blend = FragmentOf(ReadSource("Blend_multiply.glsl"));
    std::vector<PassSource> sources;
    if (folded)
        sources.emplace_back(WithKeyword(blend, keyword + std::to_string(radius)), BlendUniforms({}));
    else
    {
        sources.emplace_back(blend, BlendUniforms({}));
        sources.insert(alongY ? sources.begin() : sources.end(), BlurPass(radius, alongY));
    }
    DrawPasses(state, std::move(sources), kBoxes[state.range(1)]);
}
void BlendBlurCase(benchmark::State& state, bool folded) { AxisFoldCase(state, folded, "BLUR_X_RADIUS_", false); }
void BM_BlendBlurX_Folded(benchmark::State& state) { BlendBlurCase(state, true); }
void BM_BlendThenBlurX_TwoPassPeer(benchmark::State& state) { BlendBlurCase(state, false); }

// ---- a blend that does its blurred mask's y axis, and its peer, the two passes ----------
// The fold draws the blend's variant once over the box; its peer draws the
// fixed-radius blur's y pass of the mask and then the plain blend.
// Arguments: radius (2 or 5, the mask blurs'), box.
void MaskBlurCase(benchmark::State& state, bool folded) { AxisFoldCase(state, folded, "MASK_Y_RADIUS_", true); }
void BM_BlendMaskBlurY_Folded(benchmark::State& state) { MaskBlurCase(state, true); }
void BM_MaskBlurYThenBlend_TwoPassPeer(benchmark::State& state) { MaskBlurCase(state, false); }

// ---- a blend that does both axes of its blurred mask, and its peer, the two passes ------
// The fold draws the blend's both-axes variant once over the box, reading
// what the mask blur's x pass reads; its peer draws the fixed-radius
// blur's x pass and then the blend that does the y axis over it.
// Arguments: radius (2, the eye shadow's mask blur), box.
void MaskBothAxesCase(benchmark::State& state, bool folded)
{
    if (s_Rig == nullptr)
        return state.SkipWithError("no context");
    const int radius = int(state.range(0));
    std::vector<PassSource> sources;
    if (!folded)
        sources.push_back(BlurPass(radius, false));
    sources.emplace_back(WithKeyword(FragmentOf(ReadSource("Blend_multiply.glsl")),
                                     (folded ? "MASK_XY_RADIUS_" : "MASK_Y_RADIUS_") + std::to_string(radius)),
                         BlendUniforms({}));
    DrawPasses(state, std::move(sources), kBoxes[state.range(1)]);
}
void BM_BlendMaskBlurXY_Folded(benchmark::State& state) { MaskBothAxesCase(state, true); }
void BM_MaskBlurXThenBlend_TwoPassPeer(benchmark::State& state) { MaskBothAxesCase(state, false); }

// ---- blends: texel fetch and its filtered-sampling peer ---------------------------------
// Arguments: blend type (index into kBlendTypes), box.

const char* const kBlendTypes[] = {"multiply", "softlight", "screen", "normal", "overlay", "color"};
void BlendCase(benchmark::State& state, bool filtered)
{
    std::string fragment = FragmentOf(ReadSource(std::string("Blend_") + kBlendTypes[state.range(0)] + ".glsl"));
    if (filtered)
        fragment = FilteredSampling(fragment);
    const Box2 box = kBoxes[state.range(1)];
    DrawShader(state, fragment, BlendUniforms({Scalar("_TopBlur", 0.0f)}), box.width, box.height);
}
void BM_Blend_TexelFetch(benchmark::State& state) { BlendCase(state, false); }
void BM_Blend_FilteredPeer(benchmark::State& state) { BlendCase(state, true); }

// A combine that folds no blur: the normal blend's plain-top variant and
// its peer, the general form with its top-blur switch off. Argument: box.
void PlainTopCase(benchmark::State& state, bool variant)
{
    std::string fragment = FragmentOf(ReadSource("Blend_normal.glsl"));
    if (variant)
        fragment = WithKeyword(fragment, "PLAIN_TOP");
    const Box2 box = kBoxes[state.range(0)];
    DrawShader(state, fragment, BlendUniforms({Scalar("_TopBlur", 0.0f)}), box.width, box.height);
}
void BM_Combine_PlainTop(benchmark::State& state) { PlainTopCase(state, true); }
void BM_Combine_GeneralPeer(benchmark::State& state) { PlainTopCase(state, false); }

// ---- colour (the mesh passes' shader, here over the whole box), copy, gloss -------------

void ColorCase(benchmark::State& state, bool untextured)
{
    std::string fragment = FragmentOf(ReadSource("Color.glsl"));
    if (untextured)
        fragment = WithKeyword(fragment, "UNTEXTURED");
    const Box2 box = kBoxes[state.range(0)];
    DrawShader(state, fragment, {Sampler("_MainTex", 0), Vector("_Color", 0.5f)}, box.width, box.height);
}
void BM_Color(benchmark::State& state) { ColorCase(state, false); }
// An element without a texture (its colour and shape passes): the variant
// that does not read the white texture, beside BM_Color, its peer.
void BM_Color_Untextured(benchmark::State& state) { ColorCase(state, true); }
void BM_Copy(benchmark::State& state)
{
    const Box2 box = kBoxes[state.range(0)];
    DrawShader(state, FragmentOf(ReadSource("Copy.glsl")), {Sampler("_MainTex", 0), Scalar("_SwapRedBlue", 0.0f)}, box.width,
               box.height);
}
void LipGlossCase(benchmark::State& state, bool filtered)
{
    std::string fragment = FragmentOf(ReadSource("LipGloss.glsl"));
    if (filtered)
        fragment = FilteredSampling(fragment);
    DrawShader(state, fragment,
               {Sampler("_MainTex", 0), Sampler("_MaskTex", 1), Scalar("_LipLuminanceAvg", 0.4f),
                Scalar("_LipLuminanceMax", 0.8f), Scalar("strength", 0.6f), Scalar("size", 3.0f)},
               kGloss.width, kGloss.height);
}
void BM_LipGloss_TexelFetch(benchmark::State& state) { LipGlossCase(state, false); }
void BM_LipGloss_FilteredPeer(benchmark::State& state) { LipGlossCase(state, true); }

// The look's blurs: the lips' and face's post-process radius 2, the cheeks'
// and eyelids' 3, the liner's and brows' 1, the cheeks' shape mask 5 (both
// axes), the eyelids' shape mask 2.
void BlurArgs(benchmark::internal::Benchmark* b)
{
    b->Args({1, 0, 4})->Args({2, 0, 0})->Args({2, 0, 2})->Args({2, 1, 3})->Args({3, 0, 2})->Args({3, 0, 3})->Args({5, 0, 2})
        ->Args({5, 1, 2});
}
void FoldArgs(benchmark::internal::Benchmark* b) { b->Args({1, 4})->Args({2, 0})->Args({2, 2})->Args({3, 2})->Args({3, 3}); }
void BlendArgs(benchmark::internal::Benchmark* b)
{
    b->Args({0, 2})->Args({0, 3})->Args({1, 2})->Args({2, 1})->Args({3, 1})->Args({3, 2});
}
BENCHMARK(BM_Blur_FixedRadius)->Apply(BlurArgs)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Blur_GeneralPeer)->Apply(BlurArgs)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TopBlurCombine_FixedRadius)->Apply(FoldArgs)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TopBlurCombine_GeneralPeer)->Apply(FoldArgs)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Combine_EmptyMaskEarlyOut)->Args({3, 0})->Args({2, 0})->Args({3, 1})->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Combine_EmptyMaskReadEverywherePeer)->Args({3, 0})->Args({2, 0})->Args({3, 1})->UseRealTime()->Unit(benchmark::kMicrosecond);
// The look's folds: the lips' radius 2, the liner's 1; and radius 2 over
// the eyelids' and the face's boxes, where the fold's extra shading grows.
void BlendBlurArgs(benchmark::internal::Benchmark* b)
{
    b->Args({2, 0})->Args({1, 4})->Args({2, 3})->Args({2, 2});
}
BENCHMARK(BM_BlendBlurX_Folded)->Apply(BlendBlurArgs)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BlendThenBlurX_TwoPassPeer)->Apply(BlendBlurArgs)->UseRealTime()->Unit(benchmark::kMicrosecond);
// The look's blurred shape masks: the cheeks' radius 5, the eyelids' 2.
void MaskBlurArgs(benchmark::internal::Benchmark* b) { b->Args({5, 2})->Args({2, 3}); }
BENCHMARK(BM_BlendMaskBlurY_Folded)->Apply(MaskBlurArgs)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MaskBlurYThenBlend_TwoPassPeer)->Apply(MaskBlurArgs)->UseRealTime()->Unit(benchmark::kMicrosecond);
// The eyelids' mask blur, radius 2, over the eye shadow's blend box.
BENCHMARK(BM_BlendMaskBlurXY_Folded)->Args({2, 3})->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MaskBlurXThenBlend_TwoPassPeer)->Args({2, 3})->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Blend_TexelFetch)->Apply(BlendArgs)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Blend_FilteredPeer)->Apply(BlendArgs)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LipGloss_TexelFetch)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LipGloss_FilteredPeer)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Combine_PlainTop)->Arg(0)->Arg(1)->Arg(2)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Combine_GeneralPeer)->Arg(0)->Arg(1)->Arg(2)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Color)->Arg(0)->Arg(2)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Color_Untextured)->Arg(0)->Arg(2)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Copy)->Arg(1)->UseRealTime()->Unit(benchmark::kMicrosecond);
} // namespace

int main(int argc, char** argv)
{
    EngineBenchmarkHooks hooks;
    hooks.setUp = SetUp;
    hooks.tearDown = TearDown;
    return RunEngineBenchmarks(argc, argv, hooks);
}
