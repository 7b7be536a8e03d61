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

    // The rows a bounded frame reads (470 of 720) whole, against the same
    // rows' 436 columns that its readers read, from the same full-width
    // image (the row length set for the rectangle), into a BGRA texture as
    // the camera's upload texture is. Each iteration takes the next of
    // frames that together outgrow the last-level cache, as a camera's new
    // frame is not in the cache when it goes up.
    constexpr int kRing = 12;
    const std::vector<std::vector<uint8_t>>& Ring()
    {
        static const std::vector<std::vector<uint8_t>> ring = [] {
            std::vector<std::vector<uint8_t>> frames(kRing, std::vector<uint8_t>(size_t(kWidth) * kHeight * 4));
            for (int f = 0; f < kRing; ++f)
                for (size_t i = 0; i < frames[f].size(); ++i)
                    frames[f][i] = static_cast<uint8_t>(i * 31 + f);
            return frames;
        }();
        return ring;
    }
    // Between iterations (untimed) a pass over more than the last-level
    // cache, so the texture's storage is as cold as after a frame's work.
    void EvictCaches(benchmark::State& state)
    {
        static std::vector<uint8_t> sweep(size_t(48) << 20, 1);
        state.PauseTiming();
        uint8_t sum = 0;
        for (size_t i = 0; i < sweep.size(); i += 64)
            sum = static_cast<uint8_t>(sum + ++sweep[i]);
        benchmark::DoNotOptimize(sum);
        state.ResumeTiming();
    }
    constexpr int kBandFirst = 125, kBandRows = 470, kRectFirstColumn = 422, kRectColumns = 436;

    GLuint MakeBgraTexture(ApiGLES& api, const std::vector<uint8_t>& frame)
    {
        GLuint name = 0;
        api.glGenTextures(1, &name);
        api.glBindTexture(GL_TEXTURE_2D, name);
        api.glTexImage2D(GL_TEXTURE_2D, 0, GL_BGRA_EXT, kWidth, kHeight, 0, GL_BGRA_EXT, GL_UNSIGNED_BYTE, frame.data());
        return name;
    }

    // Arguments: whether only the read columns go (else the rows whole),
    // and whether the caches are evicted before each upload (else the
    // texture's storage stays warm).
    void BM_CameraBandUpload(benchmark::State& state)
    {
        if (s_Scene == nullptr)
            return state.SkipWithError("no context");
        const bool columns = state.range(0) != 0;
        ApiGLES& api = s_Scene->device->GetApi();
        GLuint name = MakeBgraTexture(api, s_Scene->frame);
        const auto& ring = Ring();
        const int x = columns ? kRectFirstColumn : 0, width = columns ? kRectColumns : kWidth;
        int next = 0;
        api.glPixelStorei(GL_UNPACK_ROW_LENGTH, kWidth);
        for (auto _ : state)
        {
            const uint8_t* corner = ring[next].data() + (size_t(kBandFirst) * kWidth + size_t(x)) * 4;
            next = (next + 1) % kRing;
            if (state.range(1) != 0)
                EvictCaches(state);
            api.glTexSubImage2D(GL_TEXTURE_2D, 0, x, kBandFirst, width, kBandRows, GL_BGRA_EXT, GL_UNSIGNED_BYTE, corner);
            api.glFinish();
        }
        api.glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
        api.glDeleteTextures(1, &name);
        s_Scene->device->InvalidateState();
        state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * width * kBandRows * 4);
    }

    BENCHMARK(BM_CameraBandUpload)->ArgNames({"read_columns", "cold"})->Args({0, 0})->Args({1, 0})->Args({0, 1})->Args({1, 1});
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
