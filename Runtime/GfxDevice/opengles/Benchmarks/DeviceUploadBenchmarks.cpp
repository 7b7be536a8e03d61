// A 720p RGBA camera frame uploaded into an existing texture through the
// device (UploadTextureSubData2D: record lookup, checks, the gateway's
// bind-upload-restore) against the bare glTexSubImage2D on a texture bound
// once. Both upload the same bytes to a texture of the same format on the
// real driver (Mesa, surfaceless EGL), and both finish the GL work each
// iteration so the driver's copy is inside the measurement on both sides.
#include "Platform/EAGL/EAGLContext.h"
#include "Runtime/Allocator/Benchmarks/EngineBenchmarkMain.h"
#include "Runtime/GfxDevice/opengles/GfxDeviceGLES.h"
#include "Runtime/GfxDevice/opengles/Benchmarks/BenchmarkDeviceGLES.h"
#include "Runtime/GfxDevice/opengles/IncludesGLES.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

namespace
{
    constexpr int kWidth = 1280, kHeight = 720;
    const TextureID kFrameTexture(77);

    struct Scene : BenchmarkDeviceGLES
    {
        std::vector<uint8_t> frame;
        GLuint rawTexture = 0;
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
        scene->frame.resize(static_cast<size_t>(kWidth) * kHeight * 4);
        for (size_t i = 0; i < scene->frame.size(); ++i)
            scene->frame[i] = static_cast<uint8_t>(i * 31);
        scene->device->UploadTexture2D(kFrameTexture, kTexDim2D, scene->frame.data(), static_cast<int>(scene->frame.size()), kWidth, kHeight,
                                       kFormatRGBA8_UNorm, 1, kUploadTextureDefault, kTexUsageNone);
        ApiGLES& api = scene->device->GetApi();
        api.glGenTextures(1, &scene->rawTexture);
        api.glBindTexture(GL_TEXTURE_2D, scene->rawTexture);
        api.glTexStorage2D(GL_TEXTURE_2D, 1, GL_RGBA8, kWidth, kHeight);
        api.glFinish();
        s_Scene = scene;
    }

    void TearDown()
    {
        Scene* scene = s_Scene;
        if (scene == nullptr)
            return;
        scene->device->GetApi().glDeleteTextures(1, &scene->rawTexture);
        DestroyGLESGfxDevice(scene->device);
        eagl::Context::SetCurrent(nullptr);
        delete scene;
        s_Scene = nullptr;
    }

    void BM_CameraFrameUpload_Device(benchmark::State& state)
    {
        if (s_Scene == nullptr)
            return state.SkipWithError("no context");
        GfxDeviceGLES& device = *s_Scene->device;
        const std::vector<uint8_t>& frame = s_Scene->frame;
        for (auto _ : state)
        {
            device.UploadTextureSubData2D(kFrameTexture, frame.data(), static_cast<int>(frame.size()), 0, 0, 0, kWidth, kHeight, kFormatRGBA8_UNorm,
                                          kUploadTextureDefault);
            device.GetApi().glFinish();
        }
        state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(frame.size()));
    }

    void BM_CameraFrameUpload_RawTexSubImage(benchmark::State& state)
    {
        if (s_Scene == nullptr)
            return state.SkipWithError("no context");
        ApiGLES& api = s_Scene->device->GetApi();
        const std::vector<uint8_t>& frame = s_Scene->frame;
        api.glBindTexture(GL_TEXTURE_2D, s_Scene->rawTexture);
        for (auto _ : state)
        {
            api.glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, kWidth, kHeight, GL_RGBA, GL_UNSIGNED_BYTE, frame.data());
            api.glFinish();
        }
        // The raw bind went behind the gateway's back.
        s_Scene->device->InvalidateState();
        state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(frame.size()));
    }

    BENCHMARK(BM_CameraFrameUpload_Device);
    BENCHMARK(BM_CameraFrameUpload_RawTexSubImage);
}

int main(int argc, char** argv)
{
    EngineBenchmarkHooks hooks;
    hooks.setUp = SetUp;
    hooks.tearDown = TearDown;
    return RunEngineBenchmarks(argc, argv, hooks);
}
