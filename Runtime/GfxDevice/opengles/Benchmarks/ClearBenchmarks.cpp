// What compositing passes' clears cost on the real driver (Mesa,
// surfaceless EGL): a 640x360 RGBA8 target with the render textures' depth
// buffer (24-bit depth with stencil), cleared through the device over
// scissor boxes with colour, depth and stencil against colour alone, each
// clear waited for (glFinish) so the rasteriser's time is in the figure.
// One case clears the largest mesh pass's box (200x220); the "Look" cases
// clear the boxes of a full look's eight mesh passes, one after another.
// Each case first checks, with the call recorder, that every box reached GL
// as one scissored clear of exactly the asked buffers.
#include "Platform/EAGL/EAGLContext.h"
#include "Runtime/Allocator/Benchmarks/EngineBenchmarkMain.h"
#include "Runtime/GfxDevice/RenderSurface.h"
#include "Runtime/GfxDevice/opengles/GfxDeviceGLES.h"
#include "Runtime/GfxDevice/opengles/Benchmarks/BenchmarkDeviceGLES.h"
#include "Runtime/GfxDevice/opengles/IncludesGLES.h"
#include "Runtime/GfxDevice/opengles/Testing/GLCallRecorder.h"
#include "Runtime/Math/Color.h"

#include <benchmark/benchmark.h>

#include <iterator>
#include <vector>

namespace
{
    constexpr int kWidth = 640, kHeight = 360;
    const RectInt kBox{220, 70, 200, 220};
    // The mesh passes' boxes of the full look at 720p (its pass list).
    const RectInt kLookBoxes[] = {{220, 70, 200, 220}, {210, 120, 222, 109}, {230, 150, 180, 64}, {224, 250, 192, 49},
                                  {238, 260, 164, 25}, {234, 200, 172, 44}, {278, 100, 84, 48}, {280, 102, 80, 44}};

    struct Scene : BenchmarkDeviceGLES
    {
        RenderSurfaceHandle color;
        RenderSurfaceHandle depth;
    };
    Scene* s_Scene = nullptr;

    void SetUp()
    {
        Scene* scene = new Scene;
        if (!scene->CreateDevice())
        {
            delete scene;
            return;
        }
        GfxDeviceGLES& device = *scene->device;
        scene->color = device.CreateRenderColorSurface(TextureID(88), kWidth, kHeight, 1, 1, kTexDim2D, kFormatRGBA8_UNorm, kSurfaceCreateFlagNone);
        scene->depth = device.CreateRenderDepthSurface(TextureID(), kWidth, kHeight, 1, 1, kTexDim2D, kDepthFormatMin24bits_Stencil,
                                                       kSurfaceCreateFlagNone);
        GfxRenderTargetSetup setup;
        setup.color[0] = scene->color;
        setup.colorCount = 1;
        setup.depth = scene->depth;
        device.SetRenderTargetsImpl(setup);
        device.Clear(kGfxClearAll, ColorRGBAf(0, 0, 0, 0), 1.0f, 0);
        device.GetApi().glFinish();
        s_Scene = scene;
    }

    void TearDown()
    {
        Scene* scene = s_Scene;
        if (scene == nullptr)
            return;
        scene->device->DisableScissor();
        scene->device->DestroyRenderSurface(scene->color);
        scene->device->DestroyRenderSurface(scene->depth);
        DestroyGLESGfxDevice(scene->device);
        eagl::Context::SetCurrent(nullptr);
        delete scene;
        s_Scene = nullptr;
    }

    void Run(benchmark::State& state, uint32_t flags, const RectInt* boxes, size_t count)
    {
        if (s_Scene == nullptr)
            return state.SkipWithError("no context");
        GfxDeviceGLES& device = *s_Scene->device;
        // Alternating colours, so no clear repeats the one before.
        const ColorRGBAf colors[2] = {ColorRGBAf(0.2f, 0.4f, 0.6f, 1.0f), ColorRGBAf(0.6f, 0.4f, 0.2f, 1.0f)};
        int i = 0;
        int64_t pixels = 0;
        for (size_t b = 0; b < count; ++b)
            pixels += static_cast<int64_t>(boxes[b].width) * boxes[b].height;
        const auto step = [&] {
            for (size_t b = 0; b < count; ++b)
            {
                device.SetScissorRect(boxes[b]);
                device.Clear(GfxClearFlags(flags), colors[i++ & 1], 1.0f, 0);
                device.GetApi().glFinish();
            }
        };
        // One step recorded: every box must reach GL as one scissored clear
        // of exactly the asked buffers, or the figures measure something else.
        {
            GLCallRecorder recorder(device.GetApi());
            recorder.SetLogging(true);
            step();
            const uint32_t mask = ((flags & kGfxClearColor) != 0 ? GL_COLOR_BUFFER_BIT : 0) | ((flags & kGfxClearDepth) != 0 ? GL_DEPTH_BUFFER_BIT : 0) |
                                  ((flags & kGfxClearStencil) != 0 ? GL_STENCIL_BUFFER_BIT : 0);
            const std::vector<GLCallRecorder::Call> clears = recorder.CallsOf(gles::Entry::glClear);
            bool exact = clears.size() == count;
            for (const GLCallRecorder::Call& clear : clears)
                exact = exact && clear.Uint(0) == mask;
            if (!exact || device.GetApi().glIsEnabled(GL_SCISSOR_TEST) != GL_TRUE)
                return state.SkipWithError("the clears did not reach GL as asked");
        }
        for (auto _ : state)
            step();
        state.counters["pixels"] = static_cast<double>(pixels);
        state.counters["clears"] = static_cast<double>(count);
    }

    void BM_ScissoredClear_ColorDepthStencil(benchmark::State& state) { Run(state, kGfxClearAll, &kBox, 1); }
    void BM_ScissoredClear_ColorOnly(benchmark::State& state) { Run(state, kGfxClearColor, &kBox, 1); }
    void BM_LookMeshClears_ColorDepthStencil(benchmark::State& state) { Run(state, kGfxClearAll, kLookBoxes, std::size(kLookBoxes)); }
    void BM_LookMeshClears_ColorOnly(benchmark::State& state) { Run(state, kGfxClearColor, kLookBoxes, std::size(kLookBoxes)); }

    BENCHMARK(BM_ScissoredClear_ColorDepthStencil)->UseRealTime();
    BENCHMARK(BM_ScissoredClear_ColorOnly)->UseRealTime();
    BENCHMARK(BM_LookMeshClears_ColorDepthStencil)->UseRealTime();
    BENCHMARK(BM_LookMeshClears_ColorOnly)->UseRealTime();
}

int main(int argc, char** argv)
{
    EngineBenchmarkHooks hooks;
    hooks.setUp = SetUp;
    hooks.tearDown = TearDown;
    return RunEngineBenchmarks(argc, argv, hooks);
}
