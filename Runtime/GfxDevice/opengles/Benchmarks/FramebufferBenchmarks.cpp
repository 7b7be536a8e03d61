// The makeup pattern on the real driver (Mesa, surfaceless EGL): N small
// render targets, each activated, cleared, drawn into with one solid quad
// and read back, once through the device (lazy activation over the
// framebuffer map, the state cache, the program's stamped uniform cache)
// and once with raw GL on framebuffers made up front (bind, viewport,
// clear, program, uniform, draw, read). Both sides draw the same quad with
// the same GL program into targets of the same size and read back the same
// pixels. The GL calls of one step (one target) are counted with the call
// recorder and reported as counters.
#include "Platform/EAGL/EAGLContext.h"
#include "Runtime/Allocator/Benchmarks/EngineBenchmarkMain.h"
#include "Runtime/GfxDevice/opengles/GfxDeviceGLES.h"
#include "Runtime/GfxDevice/opengles/Benchmarks/BenchmarkDeviceGLES.h"
#include "Runtime/GfxDevice/opengles/GlslGpuProgramGLES.h"
#include "Runtime/GfxDevice/opengles/IncludesGLES.h"
#include "Runtime/GfxDevice/opengles/Testing/GLCallRecorder.h"
#include "Runtime/Math/Color.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace
{
    constexpr int kTargets = 8;
    constexpr int kSize = 64;

    struct Scene : BenchmarkDeviceGLES
    {
        std::unique_ptr<GlslGpuProgramGLES> program;
        std::unique_ptr<GpuProgramParameters> params;
        RenderSurfaceHandle targets[kTargets];
        GLuint rawTextures[kTargets] = {};
        GLuint rawFramebuffers[kTargets] = {};
        uint32_t quad = 0;
        int colorIndex = -1, transformIndex = -1;
        GLint colorLocation = -1, transformLocation = -1;
        uint32_t stamp = 1;
        std::vector<uint8_t> pixels = std::vector<uint8_t>(kSize * kSize * 4);
    };
    Scene* s_Scene = nullptr;

    int IndexAt(const GpuProgramParameters& params, int32_t location)
    {
        const auto& values = params.GetValueParams();
        for (size_t i = 0; i < values.size(); ++i)
            if (values[i].index == location)
                return static_cast<int>(i);
        return -1;
    }

    // Stores one value through the program's stamped path, as the device's
    // shader-set step does.
    void Apply(Scene& scene, int index, const float* data, uint32_t bytes)
    {
        // The value, then the ends of an otherwise empty stream (the
        // program has no constant buffers).
        uint8_t stream[4 + 64 + 5 * 4];
        const uint32_t header = (1u << 16) | static_cast<uint32_t>(index);
        const uint32_t tail[5] = {0xFFFFu, 0, 0xFFFFFFFFu, 0, 0};
        std::memcpy(stream, &header, 4);
        std::memcpy(stream + 4, data, bytes);
        std::memcpy(stream + 4 + bytes, tail, sizeof(tail));
        scene.program->ApplyGpuProgramGLES(scene.stamp++, *scene.params, stream);
    }

    void SetUp()
    {
        Scene* scene = new Scene;
        if (!scene->CreateDevice())
        {
            delete scene;
            return;
        }
        GfxDeviceGLES& device = *scene->device;
        ApiGLES& api = device.GetApi();
        CreateSolidBenchmarkProgram(scene->program, scene->params);
        const uint32_t glProgram = scene->program->GetGLProgram(0).name;
        scene->colorLocation = api.glGetUniformLocation(glProgram, "_Color");
        scene->transformLocation = api.glGetUniformLocation(glProgram, "hlslcc_mtx4x4_Transform");
        scene->colorIndex = IndexAt(*scene->params, scene->colorLocation);
        scene->transformIndex = IndexAt(*scene->params, scene->transformLocation);
        const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
        Apply(*scene, scene->transformIndex, identity, sizeof(identity));

        for (int i = 0; i < kTargets; ++i)
        {
            scene->targets[i] = device.CreateRenderColorSurface(TextureID(3000 + i), kSize, kSize, 1, 1, kTexDim2D, kFormatRGBA8_UNorm,
                                                                kSurfaceCreateFlagNone);
            api.glGenTextures(1, &scene->rawTextures[i]);
            api.glBindTexture(GL_TEXTURE_2D, scene->rawTextures[i]);
            api.glTexStorage2D(GL_TEXTURE_2D, 1, GL_RGBA8, kSize, kSize);
            api.glGenFramebuffers(1, &scene->rawFramebuffers[i]);
            api.glBindFramebuffer(GL_FRAMEBUFFER, scene->rawFramebuffers[i]);
            api.glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, scene->rawTextures[i], 0);
        }
        // A quad over the middle of the target.
        const float quad[] = {-0.5f, -0.5f, 0.5f, -0.5f, 0.5f, 0.5f, -0.5f, -0.5f, 0.5f, 0.5f, -0.5f, 0.5f};
        scene->quad = api.CreateBuffer(gl::kArrayBuffer, sizeof(quad), quad, GL_STATIC_DRAW);
        device.InvalidateState();
        GfxRasterState noCull;
        noCull.cullMode = 0;
        device.SetRasterState(device.CreateRasterState(noCull));
        api.glFinish();
        s_Scene = scene;
    }

    void TearDown()
    {
        Scene* scene = s_Scene;
        if (scene == nullptr)
            return;
        ApiGLES& api = scene->device->GetApi();
        for (int i = 0; i < kTargets; ++i)
        {
            scene->device->DestroyRenderSurface(scene->targets[i]);
            api.glDeleteFramebuffers(1, &scene->rawFramebuffers[i]);
            api.glDeleteTextures(1, &scene->rawTextures[i]);
        }
        api.DeleteBuffer(scene->quad);
        scene->program.reset();
        DestroyGLESGfxDevice(scene->device);
        eagl::Context::SetCurrent(nullptr);
        delete scene;
        s_Scene = nullptr;
    }

    const float kColors[kTargets][4] = {{1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 1}, {1, 1, 0, 1},
                                        {1, 0, 1, 1}, {0, 1, 1, 1}, {1, 1, 1, 1}, {0.5f, 0.5f, 0.5f, 1}};

    // One target through the device.
    void DeviceStep(Scene& scene, int i)
    {
        GfxDeviceGLES& device = *scene.device;
        ApiGLES& api = device.GetApi();
        GfxRenderTargetSetup setup;
        setup.color[0] = scene.targets[i];
        setup.colorCount = 1;
        device.SetRenderTargetsImpl(setup);
        device.Clear(kGfxClearColor, ColorRGBAf(0, 0, 0, 1), 1.0f, 0);
        Apply(scene, scene.colorIndex, kColors[i], 16);
        scene.program->Bind(scene.stamp, *scene.params, 0);
        device.BeforeDrawCall();
        api.SetVertexArrayAttrib(0, scene.quad, 0, 2, 8, nullptr);
        api.DrawArrays(0, 0, 6, 1);
        device.CaptureScreenshot(0, 0, kSize, kSize, scene.pixels.data());
    }

    // The same target with raw GL.
    void RawStep(Scene& scene, int i)
    {
        ApiGLES& api = scene.device->GetApi();
        api.glBindFramebuffer(GL_FRAMEBUFFER, scene.rawFramebuffers[i]);
        api.glViewport(0, 0, kSize, kSize);
        api.glClearColor(0, 0, 0, 1);
        api.glClear(GL_COLOR_BUFFER_BIT);
        api.glUseProgram(scene.program->GetGLProgram(0).name);
        api.glUniform4fv(scene.colorLocation, 1, kColors[i]);
        api.glDrawArrays(GL_TRIANGLES, 0, 6);
        api.glReadPixels(0, 0, kSize, kSize, GL_RGBA, GL_UNSIGNED_BYTE, scene.pixels.data());
    }

    void PrepareRaw(Scene& scene)
    {
        ApiGLES& api = scene.device->GetApi();
        const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
        api.glUseProgram(scene.program->GetGLProgram(0).name);
        api.glUniform4fv(scene.transformLocation, 4, identity);
        api.glBindBuffer(GL_ARRAY_BUFFER, scene.quad);
        api.glEnableVertexAttribArray(0);
        api.glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 8, nullptr);
        api.glDisable(GL_BLEND);
        api.glDisable(GL_DEPTH_TEST);
        api.glDisable(GL_CULL_FACE);
        api.glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    }

    template <void (*Step)(Scene&, int)>
    void CountCalls(benchmark::State& state, Scene& scene)
    {
        // One warm pass, then the calls of one full pass over the targets.
        for (int i = 0; i < kTargets; ++i)
            Step(scene, i);
        GLCallRecorder recorder(scene.device->GetApi());
        for (int i = 0; i < kTargets; ++i)
            Step(scene, i);
        state.counters["gl_calls_per_step"] = static_cast<double>(recorder.Total()) / kTargets;
        state.counters["gl_commands_per_step"] = static_cast<double>(recorder.TotalCommands()) / kTargets;
    }

    void BM_MakeupTargets_Device(benchmark::State& state)
    {
        if (s_Scene == nullptr)
            return state.SkipWithError("no context");
        Scene& scene = *s_Scene;
        scene.device->InvalidateState();
        CountCalls<DeviceStep>(state, scene);
        for (auto _ : state)
            for (int i = 0; i < kTargets; ++i)
                DeviceStep(scene, i);
        state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kTargets);
    }

    void BM_MakeupTargets_RawGL(benchmark::State& state)
    {
        if (s_Scene == nullptr)
            return state.SkipWithError("no context");
        Scene& scene = *s_Scene;
        PrepareRaw(scene);
        CountCalls<RawStep>(state, scene);
        for (auto _ : state)
            for (int i = 0; i < kTargets; ++i)
                RawStep(scene, i);
        state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kTargets);
        // The raw calls went behind the device's caches.
        scene.device->InvalidateState();
    }

    BENCHMARK(BM_MakeupTargets_Device);
    BENCHMARK(BM_MakeupTargets_RawGL);
}

int main(int argc, char** argv)
{
    EngineBenchmarkHooks hooks;
    hooks.setUp = SetUp;
    hooks.tearDown = TearDown;
    return RunEngineBenchmarks(argc, argv, hooks);
}
