// What the threaded client checks before it writes: a surface the worker
// cannot create is reported to the caller, and buffer-update ranges outside
// the buffer are refused before they reach the worker.
#include "Runtime/GfxDevice/threaded/GfxDeviceClient.h"

#include "Runtime/GfxDevice/GfxBuffer.h"
#include "Runtime/GfxDevice/RenderSurface.h"
#include "Runtime/GfxDevice/Testing/RecordingGfxDevice.h"
#include "Runtime/TestSupport/LogCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <thread>
#include <tuple>
#include <vector>

// Its own namespace: test files share translation units in unity builds.
namespace GfxDeviceClientChecksTestsFile
{

namespace
{
    // The parameter is the client's threaded flag, so each test body runs once passing through and
    // once with a worker.
    class GfxDeviceClientChecksTest : public ::testing::TestWithParam<bool>
    {
    };

    TEST_P(GfxDeviceClientChecksTest, ASurfaceTheDeviceCannotCreateIsReportedToTheCaller)
    {
        // The working device is the control: without it, a client that returned false for every
        // surface would pass.
        for (const bool fail : { false, true })
        {
            RecordingGfxDeviceOptions options;
            options.failColorSurfaceCreation = fail;
            options.failDepthSurfaceCreation = fail;
            RecordingGfxDevice device(options);
            GfxDeviceClient client(device, GetParam(), 64 * 1024);
            RenderSurfaceBase* color = client.AllocRenderSurface(true);
            RenderSurfaceBase* depth = client.AllocRenderSurface(false);
            for (RenderSurfaceBase* s : { color, depth })
            {
                s->width = 16;
                s->height = 16;
            }
            // With a worker, the creation happens on another thread, yet the return value must
            // already carry its outcome.
            EXPECT_EQ(client.CreateColorRenderSurfacePlatform(color, GraphicsFormat(4)), !fail) << (fail ? "failing" : "working") << " device";
            EXPECT_EQ(client.CreateDepthRenderSurfacePlatform(depth, DepthBufferFormat(2)), !fail);
            for (RenderSurfaceBase* s : { color, depth })
            {
                // Failed surfaces take the same path as created ones: the platform part is
                // destroyed first, then the surface object is given back.
                client.DestroyRenderSurfacePlatform(s);
                client.DeallocRenderSurface(s);
            }
            client.FinishRendering();
        }
    }

    TEST_P(GfxDeviceClientChecksTest, UpdateRangesOutsideTheBufferAreRefused)
    {
        RecordingGfxDevice device{ RecordingGfxDeviceOptions() };
        GfxDeviceClient client(device, GetParam(), 64 * 1024);
        GfxBufferDesc desc;
        desc.size = 64;
        desc.target = kGfxBufferTargetVertex;
        desc.mode = kGfxBufferModeDynamic;
        GfxBuffer* buffer = client.AllocateBufferInternal(desc);
        client.InitializeBufferInternal(buffer, nullptr, GfxUpdateBufferFlags(0));
        // Every case points its range at the start of this array whatever its offset, so 64 bytes
        // cover the largest size used.
        const uint8_t bytes[64] = {};
        struct Case
        {
            uint32_t offset, size;
            // The window of the buffer declared as written, given as start and end, unlike the
            // range above, which is offset and size.
            size_t writeStart, writeEnd;
            bool accepted;
        };
        // The buffer holds 64 bytes. 60 + 4 ends exactly at 64 and is accepted; 61 + 4 ends at 65
        // and is not. 0xFFFFFFF0 + 0x20 comes to 0x10 in 32 bits, which would look like a valid
        // end of 16. The last two cases have a good range but a bad window: one ends at 65, the
        // other starts at 8 and ends at 4.
        const Case cases[] = {
            { 0, 64, 0, 64, true },
            { 60, 4, 0, 64, true },
            { 61, 4, 0, 64, false },
            { 0xFFFFFFF0u, 0x20, 0, 64, false },  // wraps in 32 bits
            { 0, 4, 0, 65, false },
            { 0, 4, 8, 4, false },
        };
        for (const Case& c : cases)
        {
            // Drops the calls of the buffer's creation and of earlier cases, so the count below
            // belongs to this case alone.
            device.ClearCalls();
            GfxUpdateBufferRange range;
            range.offset = c.offset;
            range.size = c.size;
            range.data = bytes;
            ScopedLogCapture log;
            client.UpdateBufferRanges(buffer, &range, 1, c.writeStart, c.writeEnd, GfxUpdateBufferFlags(0));
            // The worker makes the device call, so it has to be drained before the calls are
            // counted.
            client.FinishRendering();
            // Checked together with the log: an accepted update writes once and stays silent, a
            // refused one writes nothing and names the function in the log.
            EXPECT_EQ(device.CountCalls("BeginBufferWrite"), c.accepted ? 1u : 0u) << c.offset << "+" << c.size;
            EXPECT_EQ(log.Contains("UpdateBufferRanges"), !c.accepted);
        }
        client.DeleteBuffer(buffer);
        client.FinishRendering();
    }

}

namespace
{
    struct CallbackCall
    {
        GfxDevice* device;
        int thread;
        bool onCallingThread;
    };
    // Guards s_CallbackCalls, which the client thread and the worker can both append to. The
    // callback takes no user pointer, so its results have to go into statics.
    std::mutex s_CallbackMutex;
    std::vector<CallbackCall> s_CallbackCalls;
    std::thread::id s_CallingThread;

    void RecordCallback(GfxDevice& device, GfxDeviceCallbackThread thread)
    {
        std::lock_guard<std::mutex> lock(s_CallbackMutex);
        s_CallbackCalls.push_back(CallbackCall{ &device, int(thread), std::this_thread::get_id() == s_CallingThread });
    }

    TEST_P(GfxDeviceClientChecksTest, PresentCallbacksRunOnTheClientThreadAndThenOnTheWorker)
    {
        RecordingGfxDevice device{ RecordingGfxDeviceOptions() };
        {
            // The inner scope ends the client before the device it drives.
            GfxDeviceClient client(device, GetParam(), 64 * 1024);
            s_CallingThread = std::this_thread::get_id();
            // The statics survive from one parameter's run to the next, so the earlier run's calls
            // must go before any callback is submitted.
            s_CallbackCalls.clear();
            client.AddPresentFrameCallback(&RecordCallback);
            client.SubmitPresentFrameCallbacks();
            client.ExecuteCallback(&RecordCallback);
            // Waits for the worker's halves to be recorded before the list is read.
            client.FinishRendering();
            client.RemovePresentFrameCallback(&RecordCallback);
            // Declared after the client, so it is released before the client is destroyed.
            std::lock_guard<std::mutex> lock(s_CallbackMutex);
            // A tuple brings the ordering and equality that the sort and the comparison below rely
            // on.
            typedef std::tuple<GfxDevice*, int, bool> Call;
            std::vector<Call> want;
            // In each entry, 0 marks the client half and 1 the render half. Two callbacks with two
            // halves make four calls here, against three without a worker.
            if (GetParam())
                // Submitted and executed alike: the client half here, the
                // render half on the worker with the real device.
                want = { Call{ &client, 0, true }, Call{ &device, 1, false }, Call{ &client, 0, true }, Call{ &device, 1, false } };
            else
                // Direct: both halves of the submitted callback here; an
                // executed callback runs its render half only.
                want = { Call{ &client, 0, true }, Call{ &client, 1, true }, Call{ &client, 1, true } };
            std::vector<Call> seen;
            for (const CallbackCall& c : s_CallbackCalls)
                seen.emplace_back(c.device, c.thread, c.onCallingThread);
            // The worker's half may run before or after the client's next
            // call: compare without the order between the two threads.
            std::sort(seen.begin(), seen.end());
            // The expected list needs sorting too: the entries order by device address first, and
            // which of client and device lies lower is not fixed.
            std::sort(want.begin(), want.end());
            EXPECT_EQ(seen.size(), want.size());
            EXPECT_TRUE(seen == want);
        }
    }

    // The generator turns the flag into the last part of the test name, so a failure shows its
    // mode, as in Modes/GfxDeviceClientChecksTest.UpdateRangesOutsideTheBufferAreRefused/Threaded.
    INSTANTIATE_TEST_SUITE_P(Modes, GfxDeviceClientChecksTest, ::testing::Values(false, true),
                             [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Threaded" : "PassThrough"; });
}
} // namespace GfxDeviceClientChecksTestsFile
