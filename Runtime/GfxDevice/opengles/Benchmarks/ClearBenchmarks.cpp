// What compositing passes' clears cost on the real driver (Mesa,
// surfaceless EGL): a 640x360 RGBA8 target with the render textures' depth
// buffer (24-bit depth with stencil), cleared through the device over
// scissor boxes with colour, depth and stencil against colour alone, each
// clear waited for (glFinish) so the rasteriser's time is in the figure.
// One case clears the largest mesh pass's box (200x220); the "Look" cases
// clear the boxes of a full look's eight mesh passes, one after another.
// The "Pass" cases make each box a pass as the compositing draws it: the
// clear, then a solid quad over the box with the compositing's depth state
// (test always, no write, no stencil), so the state the clear opens and the
// draw puts back is paid as in a frame.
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
#include <memory>
#include <utility>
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
        std::unique_ptr<GlslGpuProgramGLES> program;
        std::unique_ptr<GpuProgramParameters> params;
        uint32_t quad = 0;
        const DeviceDepthState* compositingDepth = nullptr;
    };
    Scene* s_Scene = nullptr;

    void SetUp()
    {
        std::unique_ptr<Scene> scene = CreateBenchmarkScene<Scene>();
        if (scene == nullptr)
            return;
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

        CreateSolidBenchmarkProgram(scene->program, scene->params);
        ApiGLES& api = device.GetApi();
        const uint32_t glProgram = scene->program->GetGLProgram(0).name;
        api.BindProgram(glProgram);
        const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
        const float colour[4] = {0.8f, 0.3f, 0.3f, 1.0f};
        api.glUniform4fv(api.glGetUniformLocation(glProgram, "hlslcc_mtx4x4_Transform"), 4, identity);
        api.glUniform4fv(api.glGetUniformLocation(glProgram, "_Color"), 1, colour);
        // The whole target; the scissor bounds it to the box.
        const float quad[] = {-1, -1, 1, -1, 1, 1, -1, -1, 1, 1, -1, 1};
        scene->quad = api.CreateBuffer(gl::kArrayBuffer, sizeof(quad), quad, GL_STATIC_DRAW);
        GfxDepthState compositing;
        compositing.depthWrite = false;
        compositing.depthFunc = 8;
        scene->compositingDepth = device.CreateDepthState(compositing);
        scene->DisableCulling();
        api.glFinish();
        s_Scene = scene.release();
    }

    void TearDown()
    {
        const std::unique_ptr<Scene> scene(std::exchange(s_Scene, nullptr));
        if (scene == nullptr)
            return;
        GfxDeviceGLES& device = *scene->device;
        device.DisableScissor();
        device.GetApi().DeleteBuffer(scene->quad);
        scene->program.reset();
        device.DestroyRenderSurface(scene->color);
        device.DestroyRenderSurface(scene->depth);
        scene->DestroyDevice();
    }

    void Run(benchmark::State& state, uint32_t flags, const RectInt* boxes, size_t count, bool draw)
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
                if (draw)
                {
                    device.SetDepthState(s_Scene->compositingDepth);
                    device.BeforeDrawCall();
                    device.GetApi().BindProgram(s_Scene->program->GetGLProgram(0).name);
                    device.GetApi().SetVertexArrayAttrib(0, s_Scene->quad, 0, 2, 8, nullptr);
                    device.GetApi().DrawArrays(0, 0, 6, 1);
                }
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
            // A drawn pass leaves the quad's colour inside its box, and the
            // quad ran as the device draws a compositing pass: the depth
            // test passing always, depth writes masked.
            if (draw)
            {
                const RectInt& last = boxes[count - 1];
                uint8_t pixel[4] = {};
                const int depthWrites = device.GetApi().Get(GL_DEPTH_WRITEMASK);
                device.GetApi().glReadPixels(last.x + last.width / 2, last.y + last.height / 2, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
                if (recorder.Count(gles::Entry::glDrawArrays) != count || pixel[0] != 204 || pixel[1] != 76 ||
                    device.GetApi().Get(GL_DEPTH_FUNC) != GL_ALWAYS || depthWrites != 0)
                    return state.SkipWithError("the passes did not draw as the compositing does");
            }
        }
        for (auto _ : state)
            step();
        state.counters["pixels"] = static_cast<double>(pixels);
        state.counters["clears"] = static_cast<double>(count);
    }

    void BM_ScissoredClear_ColorDepthStencil(benchmark::State& state) { Run(state, kGfxClearAll, &kBox, 1, false); }
    void BM_ScissoredClear_ColorOnly(benchmark::State& state) { Run(state, kGfxClearColor, &kBox, 1, false); }
    void BM_LookMeshClears_ColorDepthStencil(benchmark::State& state) { Run(state, kGfxClearAll, kLookBoxes, std::size(kLookBoxes), false); }
    void BM_LookMeshClears_ColorOnly(benchmark::State& state) { Run(state, kGfxClearColor, kLookBoxes, std::size(kLookBoxes), false); }
    void BM_LookMeshPasses_ColorDepthStencil(benchmark::State& state) { Run(state, kGfxClearAll, kLookBoxes, std::size(kLookBoxes), true); }
    void BM_LookMeshPasses_ColorOnly(benchmark::State& state) { Run(state, kGfxClearColor, kLookBoxes, std::size(kLookBoxes), true); }

    BENCHMARK(BM_ScissoredClear_ColorDepthStencil)->UseRealTime();
    BENCHMARK(BM_ScissoredClear_ColorOnly)->UseRealTime();
    BENCHMARK(BM_LookMeshClears_ColorDepthStencil)->UseRealTime();
    BENCHMARK(BM_LookMeshClears_ColorOnly)->UseRealTime();
    BENCHMARK(BM_LookMeshPasses_ColorDepthStencil)->UseRealTime();
    BENCHMARK(BM_LookMeshPasses_ColorOnly)->UseRealTime();
}

int main(int argc, char** argv)
{
    EngineBenchmarkHooks hooks;
    hooks.setUp = SetUp;
    hooks.tearDown = TearDown;
    return RunEngineBenchmarks(argc, argv, hooks);
}
