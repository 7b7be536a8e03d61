// A 720p BGRA camera frame into the filter graph: the raw input filter's
// whole upload path (the event round to its inner CPU filter, the format
// choice, the frame sent straight from its bytes through the engine's
// texture and device into a texture that keeps no CPU copy, the
// announcement that binds it to the upload plane) against the bare
// glTexSubImage2D of the same bytes into a texture bound once. Beside them
// the same path into a readable texture (the frame first copied into the
// texture's CPU copy by LoadRawTextureData, then uploaded by Apply), what
// the direct upload saves. All run on the real driver (Mesa, surfaceless
// EGL) and finish the GL work every iteration, so the driver's copy is
// measured on every side.
//
// An RGBA frame onto a blue-first screen goes up blue first: the raw
// input's path with its one CPU pass exchanging red and blue (cvtColor into
// a staging plane, then the upload), beside a strip-wise peer that
// converts a few rows at a time into a small buffer kept in cache and
// uploads each strip (glTexSubImage2D) into a blue-first texture.
#include "MakeupScripts/Compositing/RawInputFilter.h"
#include "MakeupScripts/Compositing/Tests/EngineTextures.h"
#include "Platform/EAGL/EAGLContext.h"
#include "Runtime/Allocator/Benchmarks/EngineBenchmarkMain.h"
#include "Runtime/BaseClasses/Tests/ObjectTestSupport.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/GfxDevice/opengles/GfxDeviceGLES.h"
#include "Runtime/GfxDevice/opengles/IncludesGLES.h"
#include "Runtime/TestSupport/LogCapture.h"

#include <benchmark/benchmark.h>
#include <opencv2/imgproc.hpp>

#include <algorithm>

#include <memory>
#include <string>
#include <vector>

namespace
{
using namespace tavrin::compositing;

constexpr int kWidth = 1280, kHeight = 720;

GfxDevice* MakeDeviceOnCurrentContext(GfxDeviceRenderer renderer)
{
    ScopedLogCapture quiet;
    return CreateGLESGfxDevice(renderer, GfxDeviceGLES::kUseCurrentContext);
}

// A listener that keeps the upload camera at work, as a first pass does.
struct Consumer
{
    int events = 0;
    void On(IFilter*, const GPUFilterEventArgs&) { ++events; }
};

struct Rig
{
    std::unique_ptr<eagl::Context> context;
    RealGfxDeviceFactory previousFactory = nullptr;
    GfxDevice* device = nullptr;
    std::unique_ptr<enginetest::EngineGraphics> graphics;
    std::unique_ptr<testing::CompositingWorld> world;
    std::unique_ptr<Resources> resources;
    std::unique_ptr<CompositingContext> compositing;
    std::shared_ptr<RawInputFilter> raw;
    std::shared_ptr<RawInputFilter> rawThroughCpuCopy;
    Consumer consumer;
    std::shared_ptr<OwnedImage> frame;
    GLuint rawTexture = 0;
    // An RGBA frame for a blue-first screen.
    std::shared_ptr<RawInputFilter> rawToBlueFirst;
    std::shared_ptr<OwnedImage> rgbaFrame;
    GLuint blueFirstTexture = 0;
};
Rig* s_Rig = nullptr;

void SetUp()
{
    auto rig = std::make_unique<Rig>();
    std::string error;
    rig->context = eagl::Context::Create(eagl::RenderingAPI::kOpenGLES3, nullptr, &error);
    if (rig->context == nullptr || !eagl::Context::SetCurrent(rig->context.get(), &error))
        return;
    EnsureObjectSystemInitialized();
    ::Texture::InitializeClass();
    rig->previousFactory = GetRealGfxDeviceFactory(kGfxRendererOpenGLES3x);
    SetRealGfxDeviceFactory(kGfxRendererOpenGLES3x, &MakeDeviceOnCurrentContext);
    rig->device = InitializeGfxDevice();
    if (rig->device == nullptr)
        return;
    ScopedLogCapture quiet; // no copy material without packed shaders: logged once
    rig->graphics = std::make_unique<enginetest::EngineGraphics>();
    rig->world = std::make_unique<testing::CompositingWorld>();
    rig->resources = std::make_unique<Resources>(*rig->graphics, rig->world->log);
    rig->compositing = std::make_unique<CompositingContext>(
        CompositingContext{rig->world->callbacks, rig->world->objects, *rig->resources, *rig->graphics, rig->world->log});
    rig->raw = std::make_shared<RawInputFilter>(*rig->compositing, rig->world->objects.Make("Video", true));
    rig->raw->AttachListener(GPUOutputPreparedEvent::Bind<&Consumer::On>(&rig->consumer));
    rig->frame = std::make_shared<OwnedImage>(kWidth, kHeight, ImageFormat::BGRA);
    for (size_t i = 0; i < rig->frame->Bytes().size(); ++i)
        rig->frame->Bytes()[i] = static_cast<uint8_t>(i * 31);

    auto& gles = static_cast<GfxDeviceGLES&>(*rig->device);
    ApiGLES& api = gles.GetApi();
    api.glGenTextures(1, &rig->rawTexture);
    api.glBindTexture(GL_TEXTURE_2D, rig->rawTexture);
    api.glTexStorage2D(GL_TEXTURE_2D, 1, GL_RGBA8, kWidth, kHeight);
    gles.InvalidateState();
    // The first frame makes the upload texture; the loop measures reuse.
    rig->raw->SetInputImage(rig->frame);
    // The readable kind is chosen when its texture is made.
    rig->graphics->uploadWithoutCpuCopy = false;
    rig->rawThroughCpuCopy = std::make_shared<RawInputFilter>(*rig->compositing, rig->world->objects.Make("VideoCopy", true));
    rig->rawThroughCpuCopy->AttachListener(GPUOutputPreparedEvent::Bind<&Consumer::On>(&rig->consumer));
    rig->rawThroughCpuCopy->SetInputImage(rig->frame);
    rig->graphics->uploadWithoutCpuCopy = true;

    if (gles.GetGlesCaps().hasTextureFormatBGRA8888)
    {
        rig->rgbaFrame = std::make_shared<OwnedImage>(kWidth, kHeight, ImageFormat::RGBA);
        rig->rgbaFrame->Bytes() = rig->frame->Bytes();
        rig->graphics->screenCopyFormat = kTextureBGRA32;
        rig->rawToBlueFirst = std::make_shared<RawInputFilter>(*rig->compositing, rig->world->objects.Make("VideoBlueFirst", true));
        rig->rawToBlueFirst->AttachListener(GPUOutputPreparedEvent::Bind<&Consumer::On>(&rig->consumer));
        rig->rawToBlueFirst->SetInputImage(rig->rgbaFrame);
        rig->graphics->screenCopyFormat = 0;
        api.glGenTextures(1, &rig->blueFirstTexture);
        api.glBindTexture(GL_TEXTURE_2D, rig->blueFirstTexture);
        api.glTexImage2D(GL_TEXTURE_2D, 0, GL_BGRA_EXT, kWidth, kHeight, 0, GL_BGRA_EXT, GL_UNSIGNED_BYTE, nullptr);
        gles.InvalidateState();
    }
    api.glFinish();
    s_Rig = rig.release();
}

void TearDown()
{
    std::unique_ptr<Rig> rig(s_Rig);
    s_Rig = nullptr;
    if (!rig)
        return;
    if (rig->raw)
        rig->raw->Delete();
    rig->raw.reset();
    if (rig->rawThroughCpuCopy)
        rig->rawThroughCpuCopy->Delete();
    rig->rawThroughCpuCopy.reset();
    if (rig->rawToBlueFirst)
        rig->rawToBlueFirst->Delete();
    rig->rawToBlueFirst.reset();
    rig->compositing.reset();
    rig->resources.reset();
    rig->world.reset();
    rig->graphics.reset();
    if (rig->device != nullptr)
    {
        static_cast<GfxDeviceGLES&>(*rig->device).GetApi().glDeleteTextures(1, &rig->rawTexture);
        if (rig->blueFirstTexture != 0)
            static_cast<GfxDeviceGLES&>(*rig->device).GetApi().glDeleteTextures(1, &rig->blueFirstTexture);
        DestroyGfxDevice();
    }
    SetRealGfxDeviceFactory(kGfxRendererOpenGLES3x, rig->previousFactory);
    eagl::Context::SetCurrent(nullptr, nullptr);
}

void BM_BgraFrame720p_RawInputUpload(benchmark::State& state)
{
    if (s_Rig == nullptr)
        return state.SkipWithError("no context");
    ApiGLES& api = static_cast<GfxDeviceGLES&>(*s_Rig->device).GetApi();
    for (auto _ : state)
    {
        s_Rig->raw->SetInputImage(s_Rig->frame);
        api.glFinish();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(s_Rig->frame->Bytes().size()));
}

void BM_BgraFrame720p_RawInputUploadThroughCpuCopy(benchmark::State& state)
{
    if (s_Rig == nullptr || !s_Rig->rawThroughCpuCopy)
        return state.SkipWithError("no context");
    ApiGLES& api = static_cast<GfxDeviceGLES&>(*s_Rig->device).GetApi();
    for (auto _ : state)
    {
        s_Rig->rawThroughCpuCopy->SetInputImage(s_Rig->frame);
        api.glFinish();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(s_Rig->frame->Bytes().size()));
}

void BM_BgraFrame720p_RawTexSubImage(benchmark::State& state)
{
    if (s_Rig == nullptr)
        return state.SkipWithError("no context");
    auto& gles = static_cast<GfxDeviceGLES&>(*s_Rig->device);
    ApiGLES& api = gles.GetApi();
    const std::vector<uint8_t>& bytes = s_Rig->frame->Bytes();
    api.glBindTexture(GL_TEXTURE_2D, s_Rig->rawTexture);
    for (auto _ : state)
    {
        // The same bytes into an RGBA8 texture, as the device stores BGRA
        // (with a swizzle) where the context swizzles.
        api.glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, kWidth, kHeight, GL_RGBA, GL_UNSIGNED_BYTE, bytes.data());
        api.glFinish();
    }
    // The raw bind went behind the gateway's back.
    gles.InvalidateState();
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes.size()));
}

void BM_RgbaFrame720p_RawInputUploadBlueFirst(benchmark::State& state)
{
    if (s_Rig == nullptr || !s_Rig->rawToBlueFirst)
        return state.SkipWithError("no context with blue-first textures");
    ApiGLES& api = static_cast<GfxDeviceGLES&>(*s_Rig->device).GetApi();
    s_Rig->graphics->screenCopyFormat = kTextureBGRA32;
    for (auto _ : state)
    {
        s_Rig->rawToBlueFirst->SetInputImage(s_Rig->rgbaFrame);
        api.glFinish();
    }
    s_Rig->graphics->screenCopyFormat = 0;
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(s_Rig->rgbaFrame->Bytes().size()));
}

// Strips of `rows` rows: each converted with cvtColor into a buffer of one
// strip, then uploaded into its rows of the blue-first texture.
void BM_RgbaFrame720p_StripConvertAndTexSubImage(benchmark::State& state)
{
    if (s_Rig == nullptr || s_Rig->blueFirstTexture == 0)
        return state.SkipWithError("no context with blue-first textures");
    auto& gles = static_cast<GfxDeviceGLES&>(*s_Rig->device);
    ApiGLES& api = gles.GetApi();
    const int rows = static_cast<int>(state.range(0));
    std::vector<uint8_t> strip(static_cast<size_t>(kWidth) * rows * 4);
    uint8_t* const frame = s_Rig->rgbaFrame->Bytes().data();
    api.glBindTexture(GL_TEXTURE_2D, s_Rig->blueFirstTexture);
    for (auto _ : state)
    {
        for (int y = 0; y < kHeight; y += rows)
        {
            const int n = std::min(rows, kHeight - y);
            const cv::Mat source(n, kWidth, CV_8UC4, frame + static_cast<size_t>(y) * kWidth * 4);
            cv::Mat converted(n, kWidth, CV_8UC4, strip.data());
            cv::cvtColor(source, converted, cv::COLOR_RGBA2BGRA);
            api.glTexSubImage2D(GL_TEXTURE_2D, 0, 0, y, kWidth, n, GL_BGRA_EXT, GL_UNSIGNED_BYTE, strip.data());
        }
        api.glFinish();
    }
    gles.InvalidateState();
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(s_Rig->rgbaFrame->Bytes().size()));
}

BENCHMARK(BM_BgraFrame720p_RawInputUpload)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RgbaFrame720p_RawInputUploadBlueFirst)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RgbaFrame720p_StripConvertAndTexSubImage)->Arg(16)->Arg(64)->Arg(180)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BgraFrame720p_RawTexSubImage)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BgraFrame720p_RawInputUploadThroughCpuCopy)->Unit(benchmark::kMicrosecond);
} // namespace

int main(int argc, char** argv)
{
    EngineBenchmarkHooks hooks;
    hooks.setUp = SetUp;
    hooks.tearDown = TearDown;
    return RunEngineBenchmarks(argc, argv, hooks);
}
