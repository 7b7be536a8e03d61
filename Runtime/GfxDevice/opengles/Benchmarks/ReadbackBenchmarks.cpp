// A 720p RGBA8 render target read back into a CPU image through the device
// (ReadbackImage: the current target found, the readback rule, the direct
// glReadPixels into the image) against a bare glReadPixels of the same
// framebuffer into the same buffer. Both read the same pixels of the same
// target on the real driver (Mesa, surfaceless EGL).
#include "Platform/EAGL/EAGLContext.h"
#include "Runtime/Allocator/Benchmarks/EngineBenchmarkMain.h"
#include "Runtime/GfxDevice/RenderSurface.h"
#include "Runtime/GfxDevice/opengles/GfxDeviceGLES.h"
#include "Runtime/GfxDevice/opengles/Benchmarks/BenchmarkDeviceGLES.h"
#include "Runtime/GfxDevice/opengles/IncludesGLES.h"
#include "Runtime/Graphics/Image.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

namespace
{
    constexpr int kWidth = 1280, kHeight = 720;

    struct Scene : BenchmarkDeviceGLES
    {
        RenderSurfaceHandle target;
        std::vector<uint8_t> pixels;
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
        scene->target = scene->device->CreateRenderColorSurface(TextureID(88), kWidth, kHeight, 1, 1, kTexDim2D, kFormatRGBA8_UNorm,
                                                                 kSurfaceCreateFlagNone);
        GfxRenderTargetSetup setup;
        setup.color[0] = scene->target;
        setup.colorCount = 1;
        scene->device->SetRenderTargetsImpl(setup);
        scene->device->Clear(kGfxClearColor, ColorRGBAf(0.2f, 0.4f, 0.6f, 1.0f), 1.0f, 0);
        scene->pixels.resize(static_cast<size_t>(kWidth) * kHeight * 4);
        scene->device->GetApi().glFinish();
        s_Scene = scene;
    }

    void TearDown()
    {
        Scene* scene = s_Scene;
        if (scene == nullptr)
            return;
        scene->device->DestroyRenderSurface(scene->target);
        DestroyGLESGfxDevice(scene->device);
        eagl::Context::SetCurrent(nullptr);
        delete scene;
        s_Scene = nullptr;
    }

    void BM_Readback720p_Device(benchmark::State& state)
    {
        if (s_Scene == nullptr)
            return state.SkipWithError("no context");
        GfxDeviceGLES& device = *s_Scene->device;
        ImageReference image(kWidth, kHeight, kWidth * 4, kFormatRGBA8_UNorm, s_Scene->pixels.data());
        for (auto _ : state)
        {
            device.ReadbackImage(image, 0, 0, kWidth, kHeight, 0, 0);
            benchmark::DoNotOptimize(s_Scene->pixels.data());
        }
        state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(s_Scene->pixels.size()));
    }

    void BM_Readback720p_RawReadPixels(benchmark::State& state)
    {
        if (s_Scene == nullptr)
            return state.SkipWithError("no context");
        ApiGLES& api = s_Scene->device->GetApi();
        // The target is bound for reading already (the device bound it).
        for (auto _ : state)
        {
            api.glReadPixels(0, 0, kWidth, kHeight, GL_RGBA, GL_UNSIGNED_BYTE, s_Scene->pixels.data());
            benchmark::DoNotOptimize(s_Scene->pixels.data());
        }
        state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(s_Scene->pixels.size()));
    }

    BENCHMARK(BM_Readback720p_Device);
    BENCHMARK(BM_Readback720p_RawReadPixels);
}

int main(int argc, char** argv)
{
    EngineBenchmarkHooks hooks;
    hooks.setUp = SetUp;
    hooks.tearDown = TearDown;
    return RunEngineBenchmarks(argc, argv, hooks);
}
