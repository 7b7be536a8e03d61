// The threaded client's buffer substitutes and statistics, and the requests
// it refuses: the real buffer is made by the thread that drives the real
// device, staged writes travel with their end, write windows outside the
// buffer are refused on both sides, the worker's statistics come over one
// SynchronizeStats late, and a synchronous request that nobody could answer
// now (inside a recording) is refused instead of waiting.
#include "Runtime/GfxDevice/threaded/GfxDeviceClient.h"

#include "Runtime/GfxDevice/GfxBuffer.h"
#include "Runtime/GfxDevice/RenderSurface.h"
#include "Runtime/GfxDevice/Testing/RecordingGfxDevice.h"
#include "Runtime/GfxDevice/threaded/ClientGfxBuffer.h"
#include "Runtime/GfxDevice/threaded/GfxCommandPlayer.h"
#include "Runtime/GfxDevice/threaded/GfxCommandRecords.h"
#include "Runtime/GfxDevice/threaded/GfxCommandWriter.h"
#include "Runtime/Shaders/ShaderPropertySheet.h"
#include "Runtime/TestSupport/LogCapture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

// Its own namespace: test files share translation units in unity builds.
namespace GfxDeviceClientMirrorsTestsFile
{

namespace
{
    GfxBufferDesc VertexDesc(uint64_t size)
    {
        GfxBufferDesc desc;
        desc.size = size;
        desc.stride = 4;
        desc.target = kGfxBufferTargetVertex;
        desc.mode = kGfxBufferModeDynamic;
        return desc;
    }

    const std::vector<uint8_t>& Storage(GfxBuffer* buffer)
    {
        return static_cast<RecordingGfxBuffer*>(static_cast<ClientGfxBuffer*>(buffer)->GetReal())->GetStorage();
    }

    class GfxDeviceClientMirrorsTest : public ::testing::TestWithParam<bool>
    {
    };
}

// The calling thread never allocates on the real device while the worker
// owns it: the worker makes the real buffer when it reaches the first
// command naming the substitute.
TEST_P(GfxDeviceClientMirrorsTest, RealBuffersAreMadeByTheThreadDrivingTheDevice)
{
    const bool threaded = GetParam();
    RecordingGfxDevice device{ RecordingGfxDeviceOptions() };
    {
        GfxDeviceClient client(device, threaded, 64 * 1024);
        GfxBuffer* buffer = client.AllocateBufferInternal(VertexDesc(32));
        ASSERT_NE(nullptr, dynamic_cast<ClientGfxBuffer*>(buffer));
        EXPECT_EQ(32u, buffer->GetBufferSize());
        const uint8_t bytes[32] = { 1, 2, 3 };
        client.InitializeBufferInternal(buffer, bytes, GfxUpdateBufferFlags(0));
        client.FinishRendering();
        const std::vector<RecordedGfxCall> allocations = device.GetCalls("AllocateBufferInternal");
        ASSERT_EQ(1u, allocations.size());
        EXPECT_EQ(threaded ? 1 : 0, allocations[0].thread) << "the allocating thread";
        EXPECT_EQ(3, Storage(buffer)[2]);
        EXPECT_EQ(1u, device.GetLiveBufferCount());
        client.DeleteBuffer(buffer);
        client.FinishRendering();
        EXPECT_EQ(0u, device.GetLiveBufferCount());
    }
    EXPECT_EQ(0, device.GetOwnershipViolations());
}

TEST_P(GfxDeviceClientMirrorsTest, StagedWritesTravelWithTheirEnd)
{
    RecordingGfxDevice device{ RecordingGfxDeviceOptions() };
    GfxDeviceClient client(device, GetParam(), 64 * 1024);
    GfxBuffer* buffer = client.AllocateBufferInternal(VertexDesc(40));
    client.InitializeBufferInternal(buffer, nullptr, GfxUpdateBufferFlags(0));

    // Offset and size 0: the whole buffer.
    uint8_t* whole = static_cast<uint8_t*>(client.BeginBufferWrite(buffer, 0, 0));
    ASSERT_NE(nullptr, whole);
    for (int i = 0; i < 40; ++i)
        whole[i] = static_cast<uint8_t>(i + 1);
    client.EndBufferWrite(buffer, 40);
    // Nothing written: nothing reaches the device.
    ASSERT_NE(nullptr, client.BeginBufferWrite(buffer, 8, 8));
    client.FinishRendering();
    device.ClearCalls();
    client.EndBufferWrite(buffer, 0);
    client.FinishRendering();
    EXPECT_EQ(0u, device.CountCalls("BeginBufferWrite"));
    std::vector<uint8_t> expected(40);
    for (int i = 0; i < 40; ++i)
        expected[i] = static_cast<uint8_t>(i + 1);
    EXPECT_EQ(expected, Storage(buffer));

    // Windows outside the buffer are refused (64-bit sums: no wrap); a
    // write claiming more bytes than it reserved is cut to the reservation.
    struct Window
    {
        size_t offset, size;
    };
    for (const Window w : { Window{ 16, 32 }, Window{ 41, 0 }, Window{ 8, SIZE_MAX - 4 } })
    {
        ScopedLogCapture log;
        EXPECT_EQ(nullptr, client.BeginBufferWrite(buffer, w.offset, w.size)) << w.offset << "+" << w.size;
        // Passing through, the real device refuses it in its own way.
        if (GetParam())
        {
            EXPECT_TRUE(log.Contains("Illegal offset/size in BeginBufferWrite()"));
        }
    }
    if (GetParam())
    {
        ScopedLogCapture log;
        uint8_t* part = static_cast<uint8_t*>(client.BeginBufferWrite(buffer, 36, 4));
        ASSERT_NE(nullptr, part);
        std::memset(part, 0xEE, 4);
        client.EndBufferWrite(buffer, 400);
        client.FinishRendering();
        EXPECT_TRUE(log.Contains("EndBufferWrite"));
        EXPECT_EQ(0xEE, Storage(buffer)[39]);
        EXPECT_EQ(36, Storage(buffer)[35]);
    }
    client.DeleteBuffer(buffer);
    client.FinishRendering();
}

// A device that creates buffers and states on any thread gets no
// substitutes: the calling thread creates the real objects, and everything
// else (the initialisation, staged writes, state sets, the deletion) still
// reaches the device through the worker, in order. A write begun and never
// ended goes with its buffer.
TEST_P(GfxDeviceClientMirrorsTest, ADeviceThatCreatesOnAnyThreadHandsOutItsOwnObjects)
{
    const bool threaded = GetParam();
    RecordingGfxDeviceOptions options;
    options.caps.hasThreadSafeResourceCreation = true;
    RecordingGfxDevice device{ options };
    {
        GfxDeviceClient client(device, threaded, 64 * 1024);
        ASSERT_TRUE(client.HandsOutRealResources());
        GfxBuffer* buffer = client.AllocateBufferInternal(VertexDesc(8));
        ASSERT_NE(nullptr, dynamic_cast<RecordingGfxBuffer*>(buffer)) << "the device's own buffer";
        GfxBlendState blend;
        blend.alphaToMask = true;
        DeviceBlendState* state = client.CreateBlendState(blend);
        EXPECT_EQ(1u, device.CountCalls("CreateBlendState")) << "created now, by the device";
        const uint8_t bytes[8] = { 1, 2, 3, 4, 5, 6, 7, 8 };
        client.InitializeBufferInternal(buffer, bytes, GfxUpdateBufferFlags(0));
        uint8_t* part = static_cast<uint8_t*>(client.BeginBufferWrite(buffer, 4, 2));
        ASSERT_NE(nullptr, part);
        part[0] = 50;
        part[1] = 60;
        client.EndBufferWrite(buffer, 2);
        client.SetBlendState(state);
        client.FinishRendering();
        const std::vector<RecordedGfxCall> allocations = device.GetCalls("AllocateBufferInternal");
        ASSERT_EQ(1u, allocations.size());
        EXPECT_EQ(0, allocations[0].thread) << "the calling thread";
        const std::vector<RecordedGfxCall> sets = device.GetCalls("SetBlendState");
        ASSERT_EQ(1u, sets.size());
        EXPECT_EQ(device.GetCalls("CreateBlendState")[0].arguments, sets[0].arguments) << "the state set is the device's own";
        EXPECT_EQ(threaded ? 1 : 0, sets[0].thread);
        const std::vector<uint8_t>& storage = static_cast<RecordingGfxBuffer*>(buffer)->GetStorage();
        EXPECT_EQ((std::vector<uint8_t>{ 1, 2, 3, 4, 50, 60, 7, 8 }), storage);
        ASSERT_NE(nullptr, client.BeginBufferWrite(buffer, 0, 0));
        client.DeleteBuffer(buffer);
        client.FinishRendering();
        EXPECT_EQ(0u, device.GetLiveBufferCount());
    }
    EXPECT_EQ(0, device.GetOwnershipViolations()) << "nothing but the creations ran off the thread that drove the device";
}

// The worker checks the window a command carries as well (the command may
// come from any writer) and stays in step with the stream.
TEST(GfxDeviceClientMirrors, TheWorkerRefusesAWriteWindowOutsideTheBuffer)
{
    RecordingGfxDevice device{ RecordingGfxDeviceOptions() };
    GfxBuffer* buffer = device.AllocateBufferInternal(VertexDesc(40));
    device.InitializeBufferInternal(buffer, nullptr, GfxUpdateBufferFlags(0));
    ThreadedStreamBuffer stream(ThreadedStreamBuffer::kModeGrowable, 0, kMemGfxThread);
    GfxCommandWriter writer(stream);
    const uint8_t bytes[32] = { 9 };
    writer.EndBufferWrite(buffer, 16, bytes, 32);
    writer.EndBufferWrite(buffer, 8, bytes, 32);
    writer.SetViewport(RectInt(1, 2, 3, 4));
    writer.EndOfDisplayList();
    writer.Publish();
    device.ClearCalls();
    ScopedLogCapture log;
    GfxCommandPlayer player(device);
    GfxStreamReader reader(stream);
    EXPECT_EQ(kGfxPlayEndOfStream, player.PlayUntilEnd(reader));
    EXPECT_TRUE(log.Contains("Illegal offset/size in BeginBufferWrite()"));
    EXPECT_EQ(1u, device.CountCalls("BeginBufferWrite")) << "only the window inside the buffer";
    EXPECT_EQ(9, static_cast<RecordingGfxBuffer*>(buffer)->GetStorage()[8]);
    EXPECT_EQ(1u, device.CountCalls("SetViewport"));
    device.DeleteBuffer(buffer);
}

TEST_P(GfxDeviceClientMirrorsTest, StatisticsComeFromTheDeviceThatDrew)
{
    const bool threaded = GetParam();
    RecordingGfxDevice device{ RecordingGfxDeviceOptions() };
    GfxDeviceClient client(device, threaded, 64 * 1024);
    DrawBuffersRange range;
    range.vertexCount = 3;
    range.instanceCount = 1;
    for (int i = 0; i < 5; ++i)
        client.DrawBuffers(nullptr, 0, nullptr, nullptr, 0, &range, 1, nullptr);
    client.FinishRendering();
    client.SynchronizeStats();
    // Threaded: the first brings the copy taken before the draws ran (the
    // last frame's); the second the one the first asked for.
    EXPECT_EQ(threaded ? 0u : 5u, client.GetFrameStats().GetDraw().drawCalls);
    client.SynchronizeStats();
    client.FinishRendering();
    client.SynchronizeStats();
    EXPECT_EQ(5u, client.GetFrameStats().GetDraw().drawCalls);
    EXPECT_EQ(threaded ? 1 : device.GetPresentMode(), client.GetPresentMode());
}

TEST_P(GfxDeviceClientMirrorsTest, SynchronousRequestsInsideARecordingAreRefused)
{
    RecordingGfxDevice device{ RecordingGfxDeviceOptions() };
    GfxDeviceClient client(device, GetParam(), 64 * 1024);
    GfxBuffer* buffer = client.AllocateBufferInternal(VertexDesc(16));
    client.InitializeBufferInternal(buffer, nullptr, GfxUpdateBufferFlags(0));
    ShaderPropertySheet properties(kMemTempAlloc);
    ASSERT_TRUE(client.BeginRecording());
    {
        ScopedLogCapture log;
        uint8_t pixels[16] = {};
        EXPECT_FALSE(client.CaptureScreenshot(0, 0, 2, 2, pixels));
        EXPECT_TRUE(log.Contains("CaptureScreenshot cannot be recorded"));
        uint8_t readback[16] = {};
        client.GetComputeBufferData(buffer, readback, 16, 0);
        EXPECT_TRUE(log.Contains("GetComputeBufferData cannot be recorded"));
        client.FinishRendering();
        EXPECT_TRUE(log.Contains("FinishRendering cannot be recorded"));
    }
    client.SetViewport(RectInt(0, 0, 8, 8));
    GfxDisplayList* list = nullptr;
    EXPECT_TRUE(client.EndRecording(&list, properties));
    if (list != nullptr)
        list->Release();
    // The reply count stays matched: the next synchronous request waits for
    // its own reply.
    uint8_t pixels[16] = {};
    EXPECT_TRUE(client.CaptureScreenshot(0, 0, 2, 2, pixels));
    client.DeleteBuffer(buffer);
    client.FinishRendering();
    EXPECT_EQ(1u, device.CountCalls("CaptureScreenshot"));
}

// Resolve tracking of the client's surfaces through a frame of statistics:
// each step of the table, then the states of colour targets A and B, the
// depth target D and the back-buffer colour surface.
TEST_P(GfxDeviceClientMirrorsTest, ResolveTrackingFollowsClearsDrawsAndTargetChanges)
{
    const bool threaded = GetParam();
    RecordingGfxDevice device{ RecordingGfxDeviceOptions() };
    {
        GfxDeviceClient client(device, threaded, 64 * 1024);
        RenderSurfaceHandle a = client.CreateRenderColorSurface(TextureID(0), 8, 8, 1, 1, kTexDim2D, GraphicsFormat(4), SurfaceCreateFlags(0));
        RenderSurfaceHandle b = client.CreateRenderColorSurface(TextureID(0), 8, 8, 1, 1, kTexDim2D, GraphicsFormat(4), SurfaceCreateFlags(0));
        RenderSurfaceHandle depth = client.CreateRenderDepthSurface(TextureID(0), 8, 8, 1, 1, kTexDim2D, DepthBufferFormat(2), SurfaceCreateFlags(0));
        RenderSurfaceHandle back = client.GetBackBufferColorSurface();
        auto bind = [&](RenderSurfaceHandle color, RenderSurfaceHandle z) {
            GfxRenderTargetSetup setup;
            setup.color[0] = color;
            setup.colorCount = 1;
            setup.depth = z;
            client.SetRenderTargets(setup);
        };
        auto draw = [&]() { client.DrawNullGeometry(kPrimitiveTriangles, 3, 1); };
        auto clear = [&](GfxClearFlags flags) { client.Clear(flags, ColorRGBAf(0, 0, 0, 1), 1.0f, 0); };
        struct Step
        {
            const char* what;
            std::function<void()> act;
            uint32_t a, b, depth, back;
        };
        const Step steps[] = {
            { "bound before statistics", [&] { bind(a, depth); draw(); clear(kGfxClearAll); }, 0, 0, 0, 0 },
            { "statistics begin", [&] { client.BeginFrameStats(); }, 0, 0, 0, 0 },
            { "colour cleared", [&] { clear(kGfxClearColor); }, 1, 0, 0, 0 },
            { "depth cleared", [&] { clear(kGfxClearDepth); }, 1, 0, 1, 0 },
            { "drawn", [&] { draw(); }, 2, 0, 2, 0 },
            { "A replaced by B, D kept", [&] { bind(b, depth); }, 3, 0, 2, 0 },
            { "ignored on the current targets", [&] { client.IgnoreNextUnresolveOnCurrentRenderTarget(); }, 3, 0, 0, 0 },
            { "B drawn", [&] { draw(); }, 3, 2, 2, 0 },
            { "B ignored by name", [&] { client.IgnoreNextUnresolveOnRS(b); }, 3, 0, 2, 0 },
            { "D discarded", [&] { RenderSurfaceHandle z = depth; client.DiscardContents(z); }, 3, 0, 0, 0 },
            { "an untouched target replaced", [&] { bind(a, RenderSurfaceHandle()); }, 3, 0, 0, 0 },
            { "the back buffer drawn", [&] { bind(back, RenderSurfaceHandle()); draw(); }, 3, 0, 0, 2 },
            { "presented", [&] { client.PresentFrame(); }, 3, 0, 0, 0 },
            { "statistics end", [&] { draw(); client.EndFrameStats(); }, 3, 0, 0, 2 },
            { "drawn and cleared after the statistics", [&] { bind(b, depth); draw(); clear(kGfxClearAll); }, 3, 0, 0, 2 },
            { "statistics begin again", [&] { client.BeginFrameStats(); }, 3, 0, 0, 0 },
        };
        for (const Step& step : steps)
        {
            step.act();
            EXPECT_EQ(step.a, a.object->resolveTracking) << step.what;
            EXPECT_EQ(step.b, b.object->resolveTracking) << step.what;
            EXPECT_EQ(step.depth, depth.object->resolveTracking) << step.what;
            EXPECT_EQ(step.back, back.object->resolveTracking) << step.what;
        }
        client.EndFrameStats();
        client.FinishRendering();
        client.DestroyRenderSurface(a);
        client.DestroyRenderSurface(b);
        client.DestroyRenderSurface(depth);
        client.FinishRendering();
    }
    EXPECT_EQ(0, device.GetOwnershipViolations());
}

INSTANTIATE_TEST_SUITE_P(Modes, GfxDeviceClientMirrorsTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? std::string("Threaded") : std::string("PassThrough"); });
} // namespace GfxDeviceClientMirrorsTestsFile
