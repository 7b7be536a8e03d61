// The threaded client's asynchronous upload passes reach the real device
// with their arguments in every mode (direct, passed through, threaded),
// on the thread that drives the device, and the blocking form returns only
// after the device has run it.
#include "Runtime/GfxDevice/threaded/GfxDeviceClient.h"

#include "Runtime/GfxDevice/AsyncUploadManager.h"
#include "Runtime/GfxDevice/Testing/RecordingGfxDevice.h"
#include "Runtime/Shaders/ShaderPropertySheet.h"
#include "Runtime/TestSupport/LogCapture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

// Its own namespace: test files share translation units in unity builds.
namespace GfxDeviceClientAsyncUploadTestsFile
{

namespace
{
    // kDirect calls the device with no client in between; the other two modes differ only in the
    // threaded flag given to the client.
    enum Mode { kDirect = 0, kPassThrough = 1, kThreaded = 2 };

    // Logs the passes instead of running the process's upload manager.
    class UploadDevice : public RecordingGfxDevice
    {
    public:
        explicit UploadDevice(const RecordingGfxDeviceOptions& options) : RecordingGfxDevice(options) {}
        void AsyncResourceUpload(int timeSliceMS, const AsyncUploadManagerSettings& s) override
        {
            Note("AsyncResourceUpload(" + std::to_string(timeSliceMS) + "," + Settings(s) + ")");
        }
        void SyncAsyncResourceUpload(AsyncFence fence, const AsyncUploadManagerSettings& s) override
        {
            Note("SyncAsyncResourceUpload(" + std::to_string(fence.fence) + "," + std::to_string(fence.id) + "," + Settings(s) + ")");
            // Counted after the pass is logged, so a count of 1 means the device has already been
            // through the whole call.
            ++syncsRun;
        }
        // Entry i here belongs to entry i of onCallerThread. Neither vector is locked, so a test
        // reads them only after FinishRendering.
        std::vector<std::string> calls;
        std::vector<bool> onCallerThread;
        // Taken when the device is constructed, so the device has to be built on the thread that
        // will make the calls.
        std::thread::id caller = std::this_thread::get_id();
        // Atomic because the test thread reads it before FinishRendering, while a worker may still
        // be driving the device.
        std::atomic<int> syncsRun{ 0 };

    private:
        static std::string Settings(const AsyncUploadManagerSettings& s)
        {
            return std::to_string(s.timeSliceMS) + "," + std::to_string(s.bufferSizeMB) + "," + (s.persistentBuffer ? "1" : "0");
        }
        void Note(const std::string& call)
        {
            calls.push_back(call);
            onCallerThread.push_back(std::this_thread::get_id() == caller);
        }
    };

    // Copies of what the device logged, since the device itself is gone once RunInMode returns.
    struct Result
    {
        std::vector<std::string> calls;
        std::vector<bool> onCallerThread;
        int syncsRunAtReturn = 0;
    };

    Result RunInMode(Mode mode)
    {
        // Declared before the client so that it is destroyed after it; the client is built on a
        // reference to this device.
        UploadDevice device{ RecordingGfxDeviceOptions() };
        std::unique_ptr<GfxDeviceClient> client;
        if (mode != kDirect)
            client = std::make_unique<GfxDeviceClient>(device, mode == kThreaded, 64 * 1024);
        GfxDevice& d = client != nullptr ? static_cast<GfxDevice&>(*client) : static_cast<GfxDevice&>(device);
        Result result;
        {
            // Freed at the end of this block, before FinishRendering, so a client that queued only
            // the address would have the worker read released memory. The time slice here is 3
            // while the argument is 5, which shows up any mix-up of the two.
            auto settings = std::make_unique<AsyncUploadManagerSettings>();
            settings->timeSliceMS = 3;
            settings->bufferSizeMB = 24;
            settings->persistentBuffer = false;
            d.AsyncResourceUpload(5, *settings);
        }
        AsyncFence fence;
        fence.fence = 0x1234;
        fence.id = 77;
        {
            auto settings = std::make_unique<AsyncUploadManagerSettings>();
            // The other two fields keep their defaults, which the expected string shows as a time
            // slice of 2 and a persistent buffer.
            settings->bufferSizeMB = 8;
            d.SyncAsyncResourceUpload(fence, *settings);
        }
        // Must be read before FinishRendering: that call also waits for the worker, and would hide
        // a blocking pass that returned too early.
        result.syncsRunAtReturn = device.syncsRun.load();
        d.FinishRendering();
        result.calls = device.calls;
        result.onCallerThread = device.onCallerThread;
        return result;
    }
}

TEST(GfxDeviceClientAsyncUpload, UploadPassesReachTheDeviceAlikeInEveryModeOnItsThread)
{
    ScopedLogCapture log;
    const Result direct = RunInMode(kDirect);
    const Result passThrough = RunInMode(kPassThrough);
    const Result threaded = RunInMode(kThreaded);
    // Traced for the second call: fence 0x1234 prints as 4660, then id 77, then the settings as
    // time slice 2, buffer size 8 and persistent flag 1.
    const std::vector<std::string> expected = { "AsyncResourceUpload(5,3,24,0)", "SyncAsyncResourceUpload(4660,77,2,8,1)" };
    EXPECT_EQ(expected, direct.calls);
    EXPECT_EQ(expected, passThrough.calls);
    EXPECT_EQ(expected, threaded.calls);
    EXPECT_EQ((std::vector<bool>{ true, true }), direct.onCallerThread);
    EXPECT_EQ((std::vector<bool>{ true, true }), passThrough.onCallerThread);
    EXPECT_EQ((std::vector<bool>{ false, false }), threaded.onCallerThread) << "the render worker drives the device";
    for (const Result* r : { &direct, &passThrough, &threaded })
        EXPECT_EQ(1, r->syncsRunAtReturn) << "the blocking pass ran before the call returned";
    // The streamed message is evaluated only when the expectation fails, so front() is not reached
    // on an empty list.
    EXPECT_TRUE(log.GetLines().empty()) << log.GetLines().front();
}

TEST(GfxDeviceClientAsyncUpload, TheBlockingPassIsRefusedInsideARecording)
{
    UploadDevice device{ RecordingGfxDeviceOptions() };
    GfxDeviceClient client(device, true, 64 * 1024);
    ScopedLogCapture log;
    // Fatal on failure, because the refusal below means something only while a recording is open.
    ASSERT_TRUE(client.BeginRecording());
    client.SyncAsyncResourceUpload(AsyncFence(), AsyncUploadManagerSettings());
    GfxDisplayList* list = nullptr;
    ShaderPropertySheet properties(kMemTempAlloc);
    client.EndRecording(&list, properties);
    // EndRecording may leave the pointer null; a list it does hand out is released by the caller.
    if (list != nullptr)
        list->Release();
    // Drains the worker first, so a pass that was queued instead of refused would show up in
    // device.calls.
    client.FinishRendering();
    EXPECT_TRUE(log.Contains("SyncAsyncResourceUpload cannot be recorded"));
    EXPECT_TRUE(device.calls.empty());
}
} // namespace GfxDeviceClientAsyncUploadTestsFile
