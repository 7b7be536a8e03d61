// The threaded client and its render worker. The central check is the
// differential one: one scripted frame sequence run directly on a recording
// device (mode 0), through a client that passes calls through (mode 1) and
// through a client whose worker replays the queue on another thread (mode 2)
// must leave the same call log on the recording device.
#include "Runtime/GfxDevice/threaded/GfxDeviceClient.h"

#include "Runtime/GfxDevice/threaded/ClientGfxBuffer.h"

#include "Runtime/GfxDevice/DeviceStates.h"
#include "Runtime/GfxDevice/GeometryJobTasks.h"
#include "Runtime/GfxDevice/GfxBatchHeader.h"
#include "Runtime/GfxDevice/RenderSurface.h"
#include "Runtime/GfxDevice/Testing/RecordingGfxDevice.h"
#include "Runtime/Graphics/Mesh/DynamicVBO.h"
#include "Runtime/Graphics/Mesh/TransformVertices.h"
#include "Runtime/TestSupport/LogCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstring>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

// Its own namespace: test files share translation units in unity builds.
namespace GfxDeviceClientTestsFile
{

namespace
{
    enum Mode { kDirect = 0, kPassThrough = 1, kThreaded = 2 };

    Matrix4x4f Mat(float seed)
    {
        Matrix4x4f m;
        for (int i = 0; i < 16; ++i)
            m.m_Data[i] = seed + static_cast<float>(i);
        return m;
    }

    struct ScriptResult
    {
        std::vector<std::vector<uint8_t>> screenshots;
        std::vector<bool> screenshotResults;
        // The bytes of the script's vertex and index buffers on the device.
        std::vector<uint8_t> vertexBytes;
        std::vector<uint8_t> indexBytes;
        uint32_t syncedDrawCalls = 0;
        // An asynchronous readback: status after the request, after a poll,
        // after a waiting update, and the bytes it wrote.
        std::vector<int32_t> readbackStatuses;
        std::vector<uint8_t> readbackBytes;
    };

    // The recording device's buffer behind a buffer the script holds (the
    // client's substitute, or the device's own buffer in mode 0). Read
    // only after the worker has replied.
    const std::vector<uint8_t>& DeviceBytes(GfxBuffer* buffer)
    {
        static const std::vector<uint8_t> none;
        GfxBuffer* real = buffer;
        if (ClientGfxBuffer* mirror = dynamic_cast<ClientGfxBuffer*>(buffer))
            real = mirror->GetReal();
        RecordingGfxBuffer* recording = dynamic_cast<RecordingGfxBuffer*>(real);
        return recording != nullptr ? recording->GetStorage() : none;
    }

    // The recording device, also logging what its call log leaves out: the
    // texture records of SetTextures and the view and projection matrices.
    // Written on the thread that drives the device; read once the client
    // has finished rendering.
    class ScriptDevice : public RecordingGfxDevice
    {
    public:
        explicit ScriptDevice(const RecordingGfxDeviceOptions& options) : RecordingGfxDevice(options) {}
        void SetTextures(ShaderType shaderType, int count, const GfxTextureParam* textures) override
        {
            RecordingGfxDevice::SetTextures(shaderType, count, textures);
            std::string text = "SetTextures " + std::to_string(int(shaderType));
            for (int i = 0; i < count; ++i)
                text += " " + std::to_string(textures[i].index) + ":" + std::to_string(textures[i].samplerIndex) + ":" +
                    std::to_string(textures[i].multisampled) + ":" + std::to_string(textures[i].textureID.m_ID);
            extra.push_back(text);
        }
        void SetViewMatrix(const Matrix4x4f& matrix) override
        {
            RecordingGfxDevice::SetViewMatrix(matrix);
            extra.push_back("SetViewMatrix " + std::to_string(matrix.m_Data[0]) + " " + std::to_string(matrix.m_Data[15]));
        }
        void SetProjectionMatrix(const Matrix4x4f& matrix) override
        {
            RecordingGfxDevice::SetProjectionMatrix(matrix);
            extra.push_back("SetProjectionMatrix " + std::to_string(matrix.m_Data[0]) + " " + std::to_string(matrix.m_Data[15]));
        }
        std::vector<std::string> extra;
    };

    // Three frames of state, targets, draws, a present each and a
    // screenshot in the middle one.
    ScriptResult RunScript(GfxDevice& d)
    {
        ScriptResult result;
        GfxBlendState blend;
        blend.renderTarget[0].srcBlend = 5;
        GfxDepthState depth;
        depth.depthWrite = false;
        GfxStencilState stencil;
        stencil.stencilEnable = true;
        GfxRasterState raster;
        raster.cullMode = 0;
        DeviceBlendState* b = d.CreateBlendState(blend);
        DeviceDepthState* z = d.CreateDepthState(depth);
        DeviceStencilState* s = d.CreateStencilState(stencil);
        DeviceRasterState* r = d.CreateRasterState(raster);
        DeviceBlendState* opaque = d.CreateBlendState(GfxBlendState());

        RenderSurfaceHandle color = d.CreateRenderColorSurface(TextureID(0), 64, 32, 1, 1, kTexDim2D, GraphicsFormat(4), SurfaceCreateFlags(0));
        RenderSurfaceHandle depthSurface = d.CreateRenderDepthSurface(TextureID(0), 64, 32, 1, 1, kTexDim2D, DepthBufferFormat(2), SurfaceCreateFlags(0));

        // Buffers: made, filled, written, updated by ranges, drawn, deleted.
        GfxBufferDesc vertexDesc;
        vertexDesc.size = 64;
        vertexDesc.stride = 16;
        vertexDesc.target = kGfxBufferTargetVertex;
        GfxBufferDesc indexDesc;
        indexDesc.size = 12;
        indexDesc.stride = 2;
        indexDesc.target = kGfxBufferTargetIndex;
        std::vector<uint8_t> initial(64);
        for (size_t i = 0; i < initial.size(); ++i)
            initial[i] = static_cast<uint8_t>(i);
        GfxBuffer* vertices = d.AllocateBufferInternal(vertexDesc);
        d.InitializeBufferInternal(vertices, initial.data(), GfxUpdateBufferFlags(0));
        GfxBuffer* indices = d.AllocateBufferInternal(indexDesc);
        d.InitializeBufferInternal(indices, nullptr, GfxUpdateBufferFlags(0));
        GfxBuffer* scratch = d.AllocateBufferInternal(vertexDesc);
        d.InitializeBufferInternal(scratch, nullptr, GfxUpdateBufferFlags(0));
        d.DeleteBuffer(scratch);

        for (int frame = 0; frame < 3; ++frame)
        {
            d.BeginFrame();
            GfxRenderTargetSetup setup;
            setup.color[0] = color;
            setup.colorCount = 1;
            setup.depth = depthSurface;
            d.SetRenderTargets(setup);
            d.SetViewport(RectInt(0, 0, 64, 32));
            d.SetScissorRect(RectInt(1, 2, 30, 20));
            d.Clear(kGfxClearAll, ColorRGBAf(0.25f * frame, 0.5f, 0.75f, 1.0f), 1.0f, 0);
            d.SetBlendState(frame % 2 ? opaque : b);
            d.SetDepthState(z);
            d.SetStencilState(s, frame);
            d.SetRasterState(r);
            d.SetWireframe(frame == 1);
            d.SetSRGBWrite(true);
            d.SetViewMatrix(Mat(float(1000 + frame)));
            d.SetProjectionMatrix(Mat(float(2000 + frame)));
            d.SetForceCullMode(CullMode(frame % 3));
            d.SetUserBackfaceMode(frame == 2);
            const GfxTextureParam textures[2] = { { 0, 0, 0, TextureID(40 + frame) }, { 3, 1, frame == 1 ? 1 : 0, TextureID(50) } };
            d.SetTextures(kShaderFragment, 2, textures);
            d.SetTextures(kShaderVertex, 1, textures + 1);
            for (int i = 0; i < 20; ++i)
            {
                d.SetWorldMatrix(Mat(float(frame * 100 + i)));
                d.DrawNullGeometry(kPrimitiveTriangles, 3 * (i + 1), 1);
            }
            if (uint8_t* w = static_cast<uint8_t*>(d.BeginBufferWrite(vertices, 16, 16)))
            {
                for (int i = 0; i < 16; ++i)
                    w[i] = static_cast<uint8_t>(0xA0 + frame * 16 + i);
                d.EndBufferWrite(vertices, 16);
            }
            const uint16_t quad[2] = { static_cast<uint16_t>(frame), static_cast<uint16_t>(frame + 1) };
            const uint16_t tail[2] = { 7, static_cast<uint16_t>(frame + 9) };
            GfxUpdateBufferRange ranges[2];
            ranges[0].offset = 0;
            ranges[0].size = 4;
            ranges[0].data = quad;
            ranges[1].offset = 8;
            ranges[1].size = 4;
            ranges[1].data = tail;
            d.UpdateBufferRanges(indices, ranges, 2, 0, 12, GfxUpdateBufferFlags(0));
            d.UpdateBuffer(frame == 2 ? vertices : indices, frame == 2 ? initial.data() : nullptr, GfxUpdateBufferFlags(0));
            const unsigned int stride = 16;
            DrawBuffersRange range;
            range.indexCount = 6;
            range.vertexCount = 4;
            range.instanceCount = 1;
            d.DrawBuffers(indices, 2, &vertices, &stride, 1, &range, 1, nullptr);
            d.CopyTexture(TextureID(11 + frame), TextureID(20));
            d.CopyTexture(TextureID(11), 0, frame, 1, TextureID(21), 1, 0, 1);
            d.CopyTexture(TextureID(11), 0, 0, 1, 1, 2, 0, 4, 4, 1, TextureID(22), 0, 0, 1, 3, 3, 0);
            const uint8_t layers[2 * 4 * 4 * 4] = { static_cast<uint8_t>(frame) };
            d.UploadTexture2DArray(TextureID(30), layers, 4 * 4 * 4, 4, 4, 2, GraphicsFormat(4), 1, TextureUploadFlags(0));
            d.DisableScissor();
            GfxRenderTargetSetup back;
            back.colorCount = 1;
            d.SetRenderTargets(back);
            if (frame == 1)
            {
                std::vector<uint8_t> pixels(4 * 4 * 4, 0);
                result.screenshotResults.push_back(d.CaptureScreenshot(0, 0, 4, 4, pixels.data()));
                result.screenshots.push_back(pixels);
            }
            d.EndFrame();
            d.PresentFrame();
            d.SynchronizeStats();
        }
        std::vector<uint8_t> readbackBytes(16, 0);
        GfxAsyncReadbackData* readback = d.CreateAsyncReadbackData();
        GfxAsyncReadbackRequestDesc request;
        request.buffer = 3;
        request.destination = readbackBytes.data();
        request.width = 16;
        d.RequestAsyncReadbackData(readback, request);
        result.readbackStatuses.push_back(readback->status.load());
        d.UpdateAsyncReadbackData(readback, false);
        result.readbackStatuses.push_back(readback->status.load());
        d.UpdateAsyncReadbackData(readback, true);
        result.readbackStatuses.push_back(readback->status.load());
        result.readbackBytes = readbackBytes;
        d.DeleteAsyncReadbackData(readback);
        d.FinishRendering();
        // The worker's copy of the last frame's statistics, taken at the
        // last SynchronizeStats; the next one brings it over.
        d.SynchronizeStats();
        result.syncedDrawCalls = d.GetFrameStats().GetDraw().drawCalls;
        result.vertexBytes = DeviceBytes(vertices);
        result.indexBytes = DeviceBytes(indices);
        d.DeleteBuffer(vertices);
        d.DeleteBuffer(indices);
        d.DestroyRenderSurface(color);
        d.DestroyRenderSurface(depthSurface);
        d.FinishRendering();
        return result;
    }

    struct ModeRun
    {
        std::vector<std::string> calls;
        std::vector<std::string> extra;
        Matrix4x4f view, projection;
        CullMode forcedCull = kCullUnknown;
        ScriptResult result;
        int violations = 0;
    };

    ModeRun RunInMode(Mode mode)
    {
        ScriptDevice device{ RecordingGfxDeviceOptions() };
        ModeRun run;
        if (mode == kDirect)
            run.result = RunScript(device);
        else
        {
            GfxDeviceClient client(device, mode == kThreaded, 64 * 1024);
            EXPECT_EQ(mode == kThreaded, client.IsThreaded());
            run.result = RunScript(client);
        }
        run.calls = device.GetCallStrings();
        run.extra = device.extra;
        run.view = device.GetViewMatrix();
        run.projection = device.GetProjectionMatrix();
        run.forcedCull = device.GetForceCullMode();
        run.violations = device.GetOwnershipViolations();
        return run;
    }

    // The threaded run's ownership steps around the script are the
    // worker's, not the script's: compare without them.
    std::vector<std::string> WithoutOwnership(std::vector<std::string> calls)
    {
        std::vector<std::string> out;
        for (std::string& c : calls)
            if (c.rfind("AcquireThreadOwnership", 0) != 0 && c.rfind("ReleaseThreadOwnership", 0) != 0 && c.rfind("UpdateDeviceThreadID", 0) != 0)
                out.push_back(std::move(c));
        return out;
    }
}

TEST(GfxDeviceClient, OneScriptGivesTheSameRecordingInAllThreeModes)
{
    ScopedLogCapture log;
    const ModeRun direct = RunInMode(kDirect);
    const ModeRun passThrough = RunInMode(kPassThrough);
    const ModeRun threaded = RunInMode(kThreaded);
    ASSERT_GT(direct.calls.size(), 60u);
    EXPECT_EQ(WithoutOwnership(direct.calls), WithoutOwnership(passThrough.calls));
    EXPECT_EQ(WithoutOwnership(direct.calls), WithoutOwnership(threaded.calls));
    // Textures, view and projection matrices and cull modes reach the device
    // in every mode.
    EXPECT_EQ(12u, direct.extra.size());
    EXPECT_EQ(direct.extra, passThrough.extra);
    EXPECT_EQ(direct.extra, threaded.extra);
    for (const ModeRun* run : { &passThrough, &threaded })
    {
        EXPECT_EQ(0, std::memcmp(&direct.view, &run->view, sizeof(Matrix4x4f)));
        EXPECT_EQ(0, std::memcmp(&direct.projection, &run->projection, sizeof(Matrix4x4f)));
        EXPECT_EQ(direct.forcedCull, run->forcedCull);
    }
    const Matrix4x4f lastView = Mat(1002.0f);
    EXPECT_EQ(0, std::memcmp(&direct.view, &lastView, sizeof(Matrix4x4f)));
    EXPECT_EQ(kCullBack, direct.forcedCull);
    EXPECT_EQ(direct.result.screenshotResults, threaded.result.screenshotResults);
    EXPECT_EQ(direct.result.screenshots, threaded.result.screenshots);
    EXPECT_EQ(direct.result.screenshots, passThrough.result.screenshots);
    EXPECT_EQ(64u, direct.result.vertexBytes.size());
    EXPECT_EQ(direct.result.vertexBytes, passThrough.result.vertexBytes);
    EXPECT_EQ(direct.result.vertexBytes, threaded.result.vertexBytes);
    EXPECT_EQ(12u, direct.result.indexBytes.size());
    EXPECT_EQ(direct.result.indexBytes, passThrough.result.indexBytes);
    EXPECT_EQ(direct.result.indexBytes, threaded.result.indexBytes);
    EXPECT_EQ(3u, direct.result.syncedDrawCalls) << "one buffer draw a frame";
    const std::vector<int32_t> readbackStatuses = { kGfxAsyncReadbackInProgress, kGfxAsyncReadbackInProgress, kGfxAsyncReadbackDone };
    EXPECT_EQ(readbackStatuses, direct.result.readbackStatuses);
    EXPECT_EQ(readbackStatuses, passThrough.result.readbackStatuses);
    EXPECT_EQ(readbackStatuses, threaded.result.readbackStatuses);
    EXPECT_EQ(1, direct.result.readbackBytes[0]);
    EXPECT_EQ(direct.result.readbackBytes, passThrough.result.readbackBytes);
    EXPECT_EQ(direct.result.readbackBytes, threaded.result.readbackBytes);
    EXPECT_EQ(direct.result.syncedDrawCalls, passThrough.result.syncedDrawCalls);
    EXPECT_EQ(direct.result.syncedDrawCalls, threaded.result.syncedDrawCalls);
    EXPECT_EQ(0, threaded.violations);
    EXPECT_EQ(0, passThrough.violations);
    EXPECT_TRUE(log.GetLines().empty()) << log.GetLines().front();
}

TEST(GfxDeviceClient, EqualStateDescriptionsShareOneSubstituteCreatedOnce)
{
    RecordingGfxDevice device{ RecordingGfxDeviceOptions() };
    {
        GfxDeviceClient client(device, true, 64 * 1024);
        GfxRasterState a;
        a.depthBias = 3;
        GfxRasterState b;
        b.depthBias = 3;
        std::memset(reinterpret_cast<uint8_t*>(&b) + offsetof(GfxRasterState, depthClip) + 1, 0xAB,
                    sizeof(GfxRasterState) - offsetof(GfxRasterState, depthClip) - 1);
        b.depthClip = true;
        DeviceRasterState* first = client.CreateRasterState(a);
        EXPECT_EQ(first, client.CreateRasterState(b));
        GfxRasterState other = a;
        other.depthBias = 4;
        EXPECT_NE(first, client.CreateRasterState(other));
        client.SetRasterState(first);
        client.FinishRendering();
    }
    EXPECT_EQ(2u, device.CountCalls("CreateRasterState"));
    const std::vector<std::string> calls = device.GetCallStrings();
    EXPECT_NE(calls.end(), std::find(calls.begin(), calls.end(), "SetRasterState(raster#1)"));
}

TEST(GfxDeviceClient, ThreadedClientRunsCommandsOnTheWorkerThread)
{
    RecordingGfxDevice device{ RecordingGfxDeviceOptions() };
    {
        GfxDeviceClient client(device, true, 64 * 1024);
        client.DrawNullGeometry(kPrimitiveTriangles, 3, 1);
        client.FinishRendering();
    }
    const std::vector<RecordedGfxCall> draws = device.GetCalls("DrawNullGeometry");
    ASSERT_EQ(1u, draws.size());
    EXPECT_NE(0, draws[0].thread);
    EXPECT_EQ(0, device.GetOwnershipViolations());
}

TEST(GfxDeviceClient, ModeOneNeverStartsTheWorker)
{
    RecordingGfxDevice device{ RecordingGfxDeviceOptions() };
    GfxDeviceClient client(device, false);
    EXPECT_FALSE(client.IsThreaded());
    EXPECT_FALSE(client.GetWorker().IsStarted());
    client.DrawNullGeometry(kPrimitiveTriangles, 3, 1);
    const std::vector<RecordedGfxCall> draws = device.GetCalls("DrawNullGeometry");
    ASSERT_EQ(1u, draws.size());
    EXPECT_EQ(0, draws[0].thread);
    EXPECT_EQ(0u, client.InsertCPUFence());
    EXPECT_TRUE(client.IsCPUFencePassed(12345));
}

TEST(GfxDeviceClient, GettersAnswerFromShadowState)
{
    RecordingGfxDevice device{ RecordingGfxDeviceOptions() };
    GfxDeviceClient client(device, true, 64 * 1024);
    client.SetViewport(RectInt(1, 2, 3, 4));
    client.SetScissorRect(RectInt(5, 6, 7, 8));
    client.SetWireframe(true);
    client.SetSRGBWrite(true);
    EXPECT_EQ(RectInt(1, 2, 3, 4), client.GetViewport());
    EXPECT_TRUE(client.IsScissorEnabled());
    EXPECT_EQ(RectInt(5, 6, 7, 8), client.GetScissorRect());
    EXPECT_TRUE(client.GetWireframe());
    EXPECT_TRUE(client.GetSRGBWrite());
    client.DisableScissor();
    EXPECT_FALSE(client.IsScissorEnabled());
}

// A slow present on the worker: BeginFrame of the next frame must wait for it.
namespace
{
    class SlowPresentDevice : public RecordingGfxDevice
    {
    public:
        SlowPresentDevice() : RecordingGfxDevice(RecordingGfxDeviceOptions()) {}
        void PresentFrame() override
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            RecordingGfxDevice::PresentFrame();
            presented.store(presented.load() + 1);
        }
        std::atomic<int> presented{ 0 };
    };
}

TEST(GfxDeviceClient, BeginFrameBlocksBehindALatchedPresent)
{
    SlowPresentDevice device;
    GfxDeviceClient client(device, true, 64 * 1024);
    client.BeginFrame();
    client.EndFrame();
    client.PresentFrame();
    EXPECT_TRUE(client.IsPresentPending());
    // A second present while the first is pending does not ask for a
    // second signal.
    client.PresentFrame();
    client.BeginFrame();
    EXPECT_GE(device.presented.load(), 1);
    EXPECT_FALSE(client.IsPresentPending());
    client.EndFrame();
    client.FinishRendering();
    EXPECT_EQ(2, device.presented.load());
}

// Work the worker is slow at, played after a present's signal: the client
// thread runs ahead of the worker by that long.
namespace
{
    class SlowDrawDevice : public RecordingGfxDevice
    {
    public:
        SlowDrawDevice() : RecordingGfxDevice(RecordingGfxDeviceOptions()) {}
        void DrawNullGeometry(GfxPrimitiveType topology, int vertexCount, int instanceCount) override
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            RecordingGfxDevice::DrawNullGeometry(topology, vertexCount, instanceCount);
        }
        void DeallocRenderSurface(RenderSurfaceBase* surface) override
        {
            deallocated.push_back(surface);
            RecordingGfxDevice::DeallocRenderSurface(surface);
        }
        // Worker thread only, read after FinishRendering.
        std::vector<RenderSurfaceBase*> deallocated;
    };
}

// A surface retired after a present, behind slow work: the next frame start
// waits only for that present, which the worker signalled before it reached
// the deallocation, so the client surface (which the deallocation reads)
// must outlive the frame start. Freed too early, the worker reads freed
// memory (the sanitized build reports it).
TEST(GfxDeviceClient, ASurfaceRetiredAfterAPresentLivesUntilTheWorkerHasPlayedItsDeallocation)
{
    SlowDrawDevice device;
    GfxDeviceClient client(device, true, 64 * 1024);
    RenderSurfaceBase* surface = client.AllocRenderSurface(true);
    client.FinishRendering();
    RenderSurfaceBase* real = surface->wrapped;
    ASSERT_NE(real, nullptr);
    client.BeginFrame();
    client.EndFrame();
    client.PresentFrame();
    client.DrawNullGeometry(kPrimitiveTriangles, 3, 1);
    client.DeallocRenderSurface(surface);
    client.BeginFrame();
    client.EndFrame();
    client.FinishRendering();
    ASSERT_EQ(device.deallocated.size(), 1u);
    EXPECT_EQ(device.deallocated[0], real);
}

// The caller frees a sub-program (its parameters with it) as soon as
// DestroySubProgram returns, while shader set-ups naming them may still be
// queued: the call returns only once the worker has played it.
TEST(GfxDeviceClient, DestroySubProgramReturnsOnlyOnceTheWorkerHasPlayedIt)
{
    SlowDrawDevice device;
    GfxDeviceClient client(device, true, 64 * 1024);
    client.DrawNullGeometry(kPrimitiveTriangles, 3, 1);
    // The recording device only records the pointer.
    alignas(64) static uint8_t standIn[64];
    client.DestroySubProgram(reinterpret_cast<SubProgram*>(standIn));
    EXPECT_EQ(device.CountCalls("DrawNullGeometry"), 1u);
    EXPECT_EQ(device.CountCalls("DestroySubProgram"), 1u);
}

TEST(GfxDeviceClient, EndFrameWithoutBeginFrameWritesNothing)
{
    RecordingGfxDevice device{ RecordingGfxDeviceOptions() };
    {
        GfxDeviceClient client(device, true, 64 * 1024);
        client.EndFrame();
        client.FinishRendering();
    }
    EXPECT_EQ(0u, device.CountCalls("EndFrame"));
}

TEST(GfxDeviceClient, CPUFencesPassInOrderAndWrapPastZero)
{
    RecordingGfxDevice device{ RecordingGfxDeviceOptions() };
    GfxDeviceClient client(device, true, 64 * 1024);
    const uint32_t a = client.InsertCPUFence();
    const uint32_t b = client.InsertCPUFence();
    EXPECT_EQ(1u, a);
    EXPECT_EQ(2u, b);
    client.WaitOnCPUFence(b);
    EXPECT_TRUE(client.IsCPUFencePassed(a));
    EXPECT_TRUE(client.IsCPUFencePassed(b));
    EXPECT_FALSE(client.IsCPUFencePassed(b + 1));
    // A fence never inserted is refused without blocking.
    {
        ScopedLogCapture log;
        client.WaitOnCPUFence(b + 1);
        EXPECT_TRUE(log.Contains("CPU fence is invalid or very old!"));
    }
    // Both counters skip 0 on wrap.
    client.FinishRendering();
    client.SetLastCPUFenceForTesting(0xFFFFFFFFu);
    client.GetWorker().SetPassedCPUFenceForTesting(0xFFFFFFFFu);
    EXPECT_EQ(1u, client.InsertCPUFence());
    client.FinishRendering();
    EXPECT_EQ(1u, client.GetWorker().GetPassedCPUFence());
    EXPECT_TRUE(client.IsCPUFencePassed(1u));
    EXPECT_TRUE(client.IsCPUFencePassed(0xFFFFFFFFu));
}

namespace
{
    class CountingReleaseDevice : public RecordingGfxDevice
    {
    public:
        CountingReleaseDevice() : RecordingGfxDevice(RecordingGfxDeviceOptions()) {}
        void ReleaseThreadOwnership() override
        {
            releases.fetch_add(1);
            RecordingGfxDevice::ReleaseThreadOwnership();
        }
        std::atomic<int> releases{ 0 };
    };

    // Screenshots that take a while, so an answer read too early is caught.
    class SlowScreenshotDevice : public RecordingGfxDevice
    {
    public:
        SlowScreenshotDevice() : RecordingGfxDevice(RecordingGfxDeviceOptions()) {}
        bool CaptureScreenshot(int left, int bottom, int width, int height, uint8_t* rgba32) override
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            return RecordingGfxDevice::CaptureScreenshot(left, bottom, width, height, rgba32);
        }
    };
}

TEST(GfxDeviceClient, OwnershipHandOverNestsAndRefusesAnUnmatchedRelease)
{
    CountingReleaseDevice device;
    GfxDeviceClient client(device, true, 64 * 1024);
    // Startup: the creating thread gives the device to the worker.
    EXPECT_EQ(1, device.releases.load());
    client.AcquireThreadOwnership();
    client.AcquireThreadOwnership();
    EXPECT_FALSE(client.IsSerializing());
    // While the caller owns the device, calls reach it on the caller's thread.
    client.DrawNullGeometry(kPrimitiveTriangles, 3, 1);
    client.ReleaseThreadOwnership();
    EXPECT_FALSE(client.IsSerializing());
    client.ReleaseThreadOwnership();
    EXPECT_TRUE(client.IsSerializing());
    // One hand-over (the worker releases) and one hand-back (the caller
    // releases) for the nested pair.
    EXPECT_EQ(3, device.releases.load());
    client.DrawNullGeometry(kPrimitiveTriangles, 6, 1);
    client.FinishRendering();
    {
        ScopedLogCapture log;
        client.ReleaseThreadOwnership();
        EXPECT_TRUE(log.Contains("ReleaseThreadOwnership"));
    }
    EXPECT_TRUE(client.IsSerializing());
    const std::vector<RecordedGfxCall> draws = device.GetCalls("DrawNullGeometry");
    ASSERT_EQ(2u, draws.size());
    EXPECT_EQ(0, draws[0].thread);
    EXPECT_NE(0, draws[1].thread);
    EXPECT_EQ(0, device.GetOwnershipViolations());
}

TEST(GfxDeviceClient, ShutdownHandsTheDeviceBackAndPassesThroughAfterwards)
{
    RecordingGfxDevice device{ RecordingGfxDeviceOptions() };
    GfxDeviceClient client(device, true, 64 * 1024);
    client.DrawNullGeometry(kPrimitiveTriangles, 3, 1);
    client.ShutdownWorkerThread();
    EXPECT_FALSE(client.IsThreaded());
    EXPECT_FALSE(client.GetWorker().IsStarted());
    client.DrawNullGeometry(kPrimitiveTriangles, 6, 1);
    const std::vector<RecordedGfxCall> draws = device.GetCalls("DrawNullGeometry");
    ASSERT_EQ(2u, draws.size());
    EXPECT_EQ(0, draws[1].thread);
    EXPECT_EQ(0, device.GetOwnershipViolations());
}

TEST(GfxDeviceClient, ScreenshotResultIsWrittenBeforeTheCallReturns)
{
    SlowScreenshotDevice device;
    GfxDeviceClient client(device, true, 4096);
    for (int i = 0; i < 10; ++i)
    {
        // Unpublished state ahead of the request must not delay the answer.
        client.SetWorldMatrix(Mat(float(i)));
        std::vector<uint8_t> pixels(2 * 2 * 4, 0xCD);
        EXPECT_TRUE(client.CaptureScreenshot(0, 0, 2, 2, pixels.data()));
        EXPECT_NE(std::vector<uint8_t>(2 * 2 * 4, 0xCD), pixels);
    }
    EXPECT_FALSE(client.CaptureScreenshot(0, 0, 0, 0, nullptr));
    client.FinishRendering();
    EXPECT_EQ(0, device.GetOwnershipViolations());
}
} // namespace GfxDeviceClientTestsFile

// Its own namespace: test files share translation units in unity builds.
namespace GfxDeviceClientTestsFile
{
// A lost device recovers on the calling thread, which holds the real device
// meanwhile; the frame that was open is ended first and opened again.
TEST(GfxDeviceClient, ALostDeviceRecoversAndTheOpenFrameOpensAgain)
{
    ScopedLogCapture log; // the validity query runs on the calling thread
    RecordingGfxDeviceOptions options;
    options.validState = false;
    struct RecoveringDevice : RecordingGfxDevice
    {
        explicit RecoveringDevice(const RecordingGfxDeviceOptions& o) : RecordingGfxDevice(o) {}
        bool HandleInvalidState() override
        {
            ++recoveries;
            thread = std::this_thread::get_id();
            return true;
        }
        int recoveries = 0;
        std::thread::id thread;
    };
    RecoveringDevice device{ options };
    GfxDeviceClient client(device, true, 64 * 1024);
    client.BeginFrame();
    EXPECT_TRUE(client.HandleInvalidState());
    EXPECT_TRUE(client.IsInsideFrame());
    client.EndFrame();
    client.FinishRendering();
    EXPECT_EQ(1, device.recoveries);
    EXPECT_EQ(std::this_thread::get_id(), device.thread);
    EXPECT_EQ(2u, device.CountCalls("BeginFrame"));
    EXPECT_EQ(2u, device.CountCalls("EndFrame"));
}
} // namespace GfxDeviceClientTestsFile

// Its own namespace: test files share translation units in unity builds.
namespace GfxDeviceClientTestsFile
{
// Engine code the real device calls on the render worker asks for its
// thread's device and gets the real device; the worker leaves the device
// free when it ends, so the client's thread can take it.
TEST(GfxDeviceClient, TheRenderWorkersOwnDeviceIsTheRealDevice)
{
    struct AskingDevice : RecordingGfxDevice
    {
        explicit AskingDevice(const RecordingGfxDeviceOptions& o) : RecordingGfxDevice(o) {}
        void SetViewport(const RectInt& rect) override
        {
            RecordingGfxDevice::SetViewport(rect);
            threadDevice = GetGfxDevice();
        }
        void AcquireThreadOwnership() override
        {
            RecordingGfxDevice::AcquireThreadOwnership();
            ++held;
        }
        void ReleaseThreadOwnership() override
        {
            RecordingGfxDevice::ReleaseThreadOwnership();
            --held;
        }
        GfxDevice* threadDevice = nullptr;
        std::atomic<int> held{ 1 };
    };
    AskingDevice device{ RecordingGfxDeviceOptions() };
    {
        GfxDeviceClient client(device, true, 64 * 1024);
        client.SetViewport(RectInt(0, 0, 4, 4));
        client.FinishRendering();
        EXPECT_EQ(&device, device.threadDevice);
    }
    // Creating thread gave it up, worker took it and gave it back, this
    // thread took it again.
    EXPECT_EQ(1, device.held.load());
    EXPECT_EQ(0, device.GetOwnershipViolations());
}

// ---- geometry jobs, dynamic batching and batch draws in the three modes ---------------------------

namespace
{
    // The recording device, also logging the bytes every draw reads from its
    // buffers (the geometry the jobs wrote) and the whole of every batch.
    class GeometryDevice : public RecordingGfxDevice
    {
    public:
        explicit GeometryDevice(const RecordingGfxDeviceOptions& options) : RecordingGfxDevice(options) {}
        ~GeometryDevice() override
        {
            // The shared dynamic buffers of every thread that drew (the
            // worker's too): this thread holds the device again.
            CleanupDynamicVBO();
        }

        void DrawBuffers(GfxBuffer* indexBuf, unsigned int indexStride, GfxBuffer* const* vertexBufs, const unsigned int* vertexStrides, int vertexStreamCount,
                         const DrawBuffersRange* drawRanges, int drawRangeCount, VertexDeclaration* vertexDecl) override
        {
            RecordingGfxDevice::DrawBuffers(indexBuf, indexStride, vertexBufs, vertexStrides, vertexStreamCount, drawRanges, drawRangeCount, vertexDecl);
            std::string text = "drawn";
            for (int i = 0; i < drawRangeCount; ++i)
            {
                const DrawBuffersRange& r = drawRanges[i];
                const unsigned int stride = vertexStrides != nullptr ? vertexStrides[0] : 0;
                text += " v" + Bytes(vertexStreamCount > 0 ? vertexBufs[0] : nullptr, size_t(r.baseVertex + r.firstVertex) * stride, size_t(r.vertexCount) * stride);
                if (indexBuf != nullptr)
                    text += " i" + Bytes(indexBuf, r.firstIndexByte, size_t(r.indexCount) * indexStride);
            }
            extra.push_back(text);
        }

        void DrawBuffersBatchMode(const GfxBatchHeader& batch) override
        {
            const GfxBatchArrayCounts counts(batch);
            std::string text = "batch " + std::to_string(batch.itemCount) + " " + std::to_string(batch.blockSize);
            for (uint32_t i = 0; i < batch.itemCount; ++i)
                text += " item" + std::to_string(batch.items[i].flags) + ":" + std::to_string(batch.items[i].rangeCount) + ":" +
                    Describe(batch.items[i].constantBuffer);
            for (uint64_t i = 0; i < counts.ranges; ++i)
                text += " range" + std::to_string(batch.ranges[i].indexCount) + ":" + std::to_string(batch.ranges[i].baseVertex);
            for (uint64_t i = 0; i < counts.textures; ++i)
                text += " tex" + std::to_string(batch.textures[i].textureID.m_ID);
            for (uint64_t i = 0; i < counts.geometries; ++i)
                text += " geometry" + Describe(batch.geometries[i].indexBuffer) + ":" + Describe(batch.geometries[i].vertexBuffers[0]);
            for (uint64_t i = 0; i < counts.blockBytes; ++i)
                text += " " + std::to_string(batch.blocks[i]);
            extra.push_back(text);
        }

        std::vector<std::string> extra;

    private:
        // A buffer of this device by its size; anything else (a client's
        // substitute) says so.
        static std::string Describe(GfxBuffer* buffer)
        {
            if (buffer == nullptr)
                return "null";
            return dynamic_cast<RecordingGfxBuffer*>(buffer) != nullptr ? std::to_string(buffer->GetBufferSize()) : std::string("foreign");
        }

        std::string Bytes(GfxBuffer* buffer, size_t offset, size_t size) const
        {
            RecordingGfxBuffer* recording = dynamic_cast<RecordingGfxBuffer*>(buffer);
            if (recording == nullptr || offset > recording->GetStorage().size() || size > recording->GetStorage().size() - offset)
                return "(outside)";
            std::string text;
            for (size_t i = 0; i < size; ++i)
                text += std::to_string(recording->GetStorage()[offset + i]) + ".";
            return text;
        }
    };

    // A group of shared jobs as halos and flares schedule them: each job
    // writes its own vertices and indices; the release counts.
    struct SharedJobs : SharedGeometryJobData
    {
        SharedGeometryJobOutput records[3];
        int frame = 0;
        std::atomic<int> released{ 0 };
    };

    void WriteSharedJob(SharedGeometryJobData* data, unsigned int index)
    {
        SharedJobs& jobs = *static_cast<SharedJobs*>(data);
        const SharedGeometryJobOutput& out = jobs.outputs[index];
        if (uint8_t* v = static_cast<uint8_t*>(out.vertexWrite))
            for (uint32_t k = 0; k < out.vertexCount * out.vertexStride; ++k)
                v[k] = static_cast<uint8_t>(jobs.frame * 64 + index * 16 + k);
        if (uint16_t* i = static_cast<uint16_t*>(out.indexWrite))
            for (uint32_t k = 0; k < out.indexCount; ++k)
                i[k] = static_cast<uint16_t>(index * 4 + k % 4);
    }

    void ReleaseSharedJobs(SharedGeometryJobData* data) { ++static_cast<SharedJobs*>(data)->released; }

    struct SingleJob : GeometryJobData
    {
        int frame = 0;
    };

    void WriteSingleJob(GeometryJobData* data)
    {
        SingleJob& job = *static_cast<SingleJob*>(data);
        if (uint8_t* v = static_cast<uint8_t*>(job.vertexWrite))
            for (uint32_t k = 0; k < job.vertexSize; ++k)
                v[k] = static_cast<uint8_t>(200 + job.frame * 10 + k);
    }

    GfxTransformVerticesParams PositionsOnly()
    {
        TransformVerticesSource source;
        source.positionStride = 12;
        return source.Pack();
    }

    struct GeometryResult
    {
        std::vector<int> released;
    };

    // Two frames of shared geometry jobs drawn twice (indexed, as flares
    // draw) and once without indices (as halos draw), a single-buffer job
    // put and drawn, a dynamic batch of two meshes and a batch of two items
    // whose arrays the caller overwrites at once.
    GeometryResult RunGeometryScript(GfxDevice& d)
    {
        GeometryResult result;
        std::vector<std::unique_ptr<SharedJobs>> shared;
        std::vector<std::unique_ptr<SingleJob>> singles;
        GfxBufferDesc desc;
        desc.size = 64;
        desc.stride = 16;
        desc.target = kGfxBufferTargetVertex;
        GfxBuffer* written = d.AllocateBufferInternal(desc);
        d.InitializeBufferInternal(written, nullptr, GfxUpdateBufferFlags(0));
        desc.size = 12;
        desc.stride = 2;
        desc.target = kGfxBufferTargetIndex;
        GfxBuffer* indices = d.AllocateBufferInternal(desc);
        d.InitializeBufferInternal(indices, nullptr, GfxUpdateBufferFlags(0));
        static const float kTriangle[3 * 3] = { 0, 0, 0, 1, 0, 0, 0, 1, 0 };
        static const uint16_t kTriangleIndices[3] = { 0, 1, 2 };

        for (int frame = 0; frame < 2; ++frame)
        {
            d.BeginFrame();
            // Flare-like: vertices and indices, drawn in two pieces.
            SharedJobs* jobs = shared.emplace_back(std::make_unique<SharedJobs>()).get();
            jobs->frame = frame;
            jobs->outputs = jobs->records;
            for (SharedGeometryJobOutput& out : jobs->records)
            {
                out.vertexCount = 4;
                out.vertexStride = 8;
                out.indexCount = 6;
                out.indexStride = 2;
            }
            const DynamicVBOBuffer vertexChunk = DynamicVBOBufferManager::AcquireShared(d, kGfxBufferTargetVertex, 12, 8);
            const DynamicVBOBuffer indexChunk = DynamicVBOBufferManager::AcquireShared(d, kGfxBufferTargetIndex, 18, 2);
            const GeometryJobFence fence = GfxDevice::s_GeometryJobs.CreateFence(true);
            d.ScheduleSharedGeometryJobsInternal(fence, WriteSharedJob, ReleaseSharedJobs, nullptr, jobs, 3, &vertexChunk, &indexChunk);
            DrawBuffersRange ranges[2];
            ranges[0].indexCount = 6;
            ranges[0].vertexCount = 4;
            ranges[1].firstIndexByte = 12;
            ranges[1].indexCount = 12;
            ranges[1].baseVertex = 4;
            ranges[1].vertexCount = 8;
            d.DrawSharedGeometryJobs(vertexChunk, 8, indexChunk, 2, fence, ranges, 1, nullptr);
            d.DrawSharedGeometryJobs(vertexChunk, 8, indexChunk, 2, fence, ranges + 1, 1, nullptr);

            // Halo-like: a second vertex chunk of the frame, no indices.
            SharedJobs* strip = shared.emplace_back(std::make_unique<SharedJobs>()).get();
            strip->frame = frame + 2;
            strip->outputs = strip->records;
            for (SharedGeometryJobOutput& out : strip->records)
            {
                out.vertexCount = 2;
                out.vertexStride = 8;
                out.indexStride = 2;
            }
            const DynamicVBOBuffer stripChunk = DynamicVBOBufferManager::AcquireShared(d, kGfxBufferTargetVertex, 6, 8);
            const GeometryJobFence stripFence = GfxDevice::s_GeometryJobs.CreateFence(true);
            d.ScheduleSharedGeometryJobsInternal(stripFence, WriteSharedJob, ReleaseSharedJobs, nullptr, strip, 3, &stripChunk, nullptr);
            DrawBuffersRange stripRange;
            stripRange.topology = kPrimitiveTriangleStrip;
            stripRange.vertexCount = 6;
            d.DrawSharedGeometryJobs(stripChunk, 8, DynamicVBOBuffer(), 0, stripFence, &stripRange, 1, nullptr);

            // A job writing into a buffer of the caller's, put, then drawn.
            SingleJob* single = singles.emplace_back(std::make_unique<SingleJob>()).get();
            single->frame = frame;
            GeometryJobInstruction instruction;
            instruction.fence = GfxDevice::s_GeometryJobs.CreateFence(true);
            instruction.data = single;
            instruction.vertexBuffer = written;
            instruction.vertexOffset = 16;
            instruction.vertexSize = 32;
            d.ScheduleGeometryJobsInternal(WriteSingleJob, &instruction, 1);
            GeometryJobFence put = instruction.fence;
            d.PutGeometryJobFence(put);
            EXPECT_TRUE(IsGeometryJobFenceNone(put)) << "a put fence is handed over";
            const unsigned int stride = 16;
            DrawBuffersRange writtenRange;
            writtenRange.firstVertex = 1;
            writtenRange.vertexCount = 2;
            d.DrawBuffers(nullptr, 0, &written, &stride, 1, &writtenRange, 1, nullptr);

            // A dynamic batch of the same triangle moved twice.
            d.BeginDynamicBatching(1u, 1u, 6, nullptr, 12, 6, kPrimitiveTriangles);
            Matrix4x4f moved;
            moved.SetIdentity();
            for (int m = 0; m < 2; ++m)
            {
                moved.Get(0, 3) = float(frame * 2 + m);
                d.DynamicBatchMesh(moved, reinterpret_cast<const uint8_t*>(kTriangle), 0, 3, kTriangleIndices, 3, PositionsOnly(), kGfxTransformVerticesNone, 0);
            }
            d.EndDynamicBatching(0);

            // A batch of two items; its arrays are the caller's and change
            // as soon as the call returns.
            GfxBatchItem items[2];
            items[0].flags = GfxBatchItem::kPerItemBindings | GfxBatchItem::kNewGeometry;
            items[0].rangeCount = 1;
            items[0].fragmentTextureCount = 1;
            items[0].vertexTextureCount = 1;
            items[0].constantBuffer = written;
            items[1].rangeCount = 2;
            items[1].fragmentTextureCount = 1;
            DrawBuffersRange batchRanges[3];
            for (int i = 0; i < 3; ++i)
            {
                batchRanges[i].indexCount = uint32_t(3 + i);
                batchRanges[i].baseVertex = uint32_t(frame + i);
            }
            GfxTextureParam textures[3] = { { 0, 0, 0, TextureID(60 + frame) }, { 1, 1, 0, TextureID(70) }, { 0, 0, 0, TextureID(80) } };
            GfxBatchGeometry geometry;
            geometry.indexBuffer = indices;
            geometry.vertexBufferCount = 1;
            geometry.vertexBuffers[0] = written;
            uint8_t blocks[2 * 4] = { 1, 2, 3, 4, 5, 6, 7, uint8_t(8 + frame) };
            GfxBatchHeader batch;
            batch.itemCount = 2;
            batch.items = items;
            batch.ranges = batchRanges;
            batch.textures = textures;
            batch.geometries = &geometry;
            batch.blockSize = 4;
            batch.blocks = blocks;
            d.DrawBuffersBatchMode(batch);
            std::memset(static_cast<void*>(items), 0xCD, sizeof(items));
            std::memset(static_cast<void*>(batchRanges), 0xCD, sizeof(batchRanges));
            std::memset(static_cast<void*>(textures), 0xCD, sizeof(textures));
            std::memset(static_cast<void*>(&geometry), 0xCD, sizeof(geometry));
            std::memset(blocks, 0xCD, sizeof(blocks));

            d.EndFrame();
            d.EndDynamicVBOFrame();
        }
        d.FinishRendering();
        for (const std::unique_ptr<SharedJobs>& jobs : shared)
            result.released.push_back(jobs->released.load());
        d.DeleteBuffer(written);
        d.DeleteBuffer(indices);
        d.FinishRendering();
        return result;
    }

    struct GeometryRun
    {
        std::vector<std::string> calls;
        std::vector<std::string> extra;
        GeometryResult result;
        int violations = 0;
    };

    GeometryRun RunGeometryInMode(Mode mode)
    {
        RecordingGfxDeviceOptions options;
        options.caps.hasDynamicVBOSubAllocation = true;
        GeometryDevice device{ options };
        GeometryRun run;
        if (mode == kDirect)
            run.result = RunGeometryScript(device);
        else
        {
            GfxDeviceClient client(device, mode == kThreaded, 64 * 1024);
            run.result = RunGeometryScript(client);
        }
        run.calls = device.GetCallStrings();
        run.extra = device.extra;
        run.violations = device.GetOwnershipViolations();
        return run;
    }

    class GfxDeviceClientGeometry : public ::testing::Test
    {
    protected:
        void SetUp() override { DynamicVBOBufferManager::ResetSharedBufferModeForTests(); }
        void TearDown() override
        {
            DynamicVBOBufferManager::ResetSharedBufferModeForTests();
            DynamicVBOBufferManager::CleanupThreadLocalDataList();
        }
    };
}

TEST_F(GfxDeviceClientGeometry, GeometryJobsBatchingAndBatchDrawsGiveTheSameRecordingInAllThreeModes)
{
    ScopedLogCapture log;
    const GeometryRun direct = RunGeometryInMode(kDirect);
    DynamicVBOBufferManager::CleanupThreadLocalDataList();
    const GeometryRun passThrough = RunGeometryInMode(kPassThrough);
    DynamicVBOBufferManager::CleanupThreadLocalDataList();
    const GeometryRun threaded = RunGeometryInMode(kThreaded);
    EXPECT_EQ(WithoutOwnership(direct.calls), WithoutOwnership(passThrough.calls));
    EXPECT_EQ(WithoutOwnership(direct.calls), WithoutOwnership(threaded.calls));
    // Per frame: two flare pieces, the strip, the written buffer, the
    // dynamic batch and the batch of two items.
    ASSERT_EQ(12u, direct.extra.size());
    EXPECT_EQ(direct.extra, passThrough.extra);
    EXPECT_EQ(direct.extra, threaded.extra);
    // The jobs' bytes reached the draws: the first flare piece reads job 0's
    // first vertex bytes of frame 0, the written buffer job 0's bytes.
    EXPECT_EQ(0u, direct.extra[0].rfind("drawn v0.1.2.3.", 0)) << direct.extra[0];
    EXPECT_EQ(0u, direct.extra[3].rfind("drawn v200.201.202.", 0)) << direct.extra[3];
    EXPECT_NE(std::string::npos, direct.extra[5].find("tex60 tex70 tex80")) << direct.extra[5];
    const std::vector<int> released(4, 1);
    EXPECT_EQ(released, direct.result.released);
    EXPECT_EQ(released, passThrough.result.released);
    EXPECT_EQ(released, threaded.result.released);
    EXPECT_EQ(0, passThrough.violations);
    EXPECT_EQ(0, threaded.violations);
    EXPECT_TRUE(log.GetLines().empty()) << log.GetLines().front();
}
} // namespace GfxDeviceClientTestsFile
