// The submission executor: commits in the order the device wrote them
// whatever thread recorded the buffers, a job batch's semaphore holding back
// everything written after it, waits of commit types 1 and 2, the safe
// resource version and buffer deletion in stream order, and the direct form.
#include "Runtime/GfxDevice/metal/GfxTaskExecutorMetal.h"

#include "Platform/Metal/Metal.h"
#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/GfxDevice/GfxBuffer.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/GfxDevice/metal/GfxDeviceMetal.h"
#include "Runtime/GfxDevice/metal/Tests/MetalTestRig.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace GfxTaskExecutorMetalTestsFile
{
struct ExecutorRig
{
    ExecutorRig()
    {
        device.SetValidationHandler([](const std::string&) {});
        queue = device.NewCommandQueue();
        device.SetCallLogEnabled(true);
    }
    ~ExecutorRig()
    {
        device.ResumeGpu();
        device.WaitUntilIdle();
    }
    std::shared_ptr<mtl::CommandBuffer> Buffer(const std::string& label)
    {
        auto buffer = queue->CommandBuffer();
        buffer->label = label;
        return buffer;
    }
    // The commits of the call log, in order.
    std::vector<std::string> Commits() const
    {
        std::vector<std::string> commits;
        for (const std::string& line : device.CallLog())
            if (line.compare(0, 7, "commit ") == 0)
                commits.push_back(line.substr(7));
        return commits;
    }
    mtl::Device device;
    std::shared_ptr<mtl::CommandQueue> queue;
};

// Counts its destructions, so a test sees when the executor deleted it.
struct CountedBuffer : GfxBuffer
{
    explicit CountedBuffer(std::atomic<int>* deletions) : GfxBuffer(GfxBufferDesc()), m_Deletions(deletions) {}
    ~CountedBuffer() override { m_Deletions->fetch_add(1); }
    std::atomic<int>* m_Deletions;
};

struct Form
{
    bool threaded;
    const char* name;
};
void PrintTo(const Form& form, std::ostream* out) { *out << form.name; }

class BothForms : public testing::TestWithParam<Form>
{
};

TEST_P(BothForms, CommitsFollowTheWritersOrderAcrossTheStreamsWrap)
{
    ExecutorRig rig;
    GfxTaskExecutorMetal executor(GetParam().threaded);
    executor.Startup();
    EXPECT_EQ(executor.HasThread(), GetParam().threaded);
    // 5,000 commands of 16 bytes run the 64 KiB ring round more than once.
    std::vector<std::string> expected;
    for (int i = 0; i < 5000; ++i)
    {
        expected.push_back("b" + std::to_string(i));
        executor.Execute(rig.Buffer(expected.back()), MetalContext::kCommit);
    }
    executor.Sync();
    EXPECT_EQ(rig.Commits(), expected);
    executor.Shutdown();
    EXPECT_FALSE(executor.HasThread());
}

TEST_P(BothForms, CommitTypesOneAndTwoReturnAfterTheirWait)
{
    ExecutorRig rig;
    GfxTaskExecutorMetal executor(GetParam().threaded);
    executor.Startup();
    auto scheduled = rig.Buffer("scheduled");
    executor.Execute(scheduled, MetalContext::kCommitAndWaitUntilScheduled);
    EXPECT_GE(scheduled->status(), mtl::kStatusScheduled);
    auto completed = rig.Buffer("completed");
    executor.Execute(completed, MetalContext::kCommitAndWaitUntilCompleted);
    EXPECT_EQ(completed->status(), mtl::kStatusCompleted);
    EXPECT_EQ(rig.Commits(), (std::vector<std::string>{"scheduled", "completed"}));
    executor.Shutdown();
}

TEST_P(BothForms, ListsCommitInListOrderAndNullsAreIgnored)
{
    ExecutorRig rig;
    GfxTaskExecutorMetal executor(GetParam().threaded);
    executor.Startup();
    auto* list = ZELTO_NEW(CommandBufferList, kMemGfxDevice)(3);
    EXPECT_TRUE(list->AddCommandBuffer(rig.Buffer("j0")));
    EXPECT_TRUE(list->AddCommandBuffer(rig.Buffer("j1")));
    executor.Execute(nullptr, MetalContext::kCommit);
    executor.ExecuteCommandBufferList(list);
    executor.DeleteGfxBuffer(nullptr);
    executor.SyncSemaphore(nullptr);
    executor.Execute(rig.Buffer("after"), MetalContext::kCommit);
    executor.Sync();
    EXPECT_EQ(rig.Commits(), (std::vector<std::string>{"j0", "j1", "after"}));
    executor.Shutdown();
}

INSTANTIATE_TEST_SUITE_P(GfxTaskExecutorMetal, BothForms, testing::Values(Form{false, "Direct"}, Form{true, "Threaded"}),
                         [](const testing::TestParamInfo<Form>& info) { return std::string(info.param.name); });

TEST(GfxTaskExecutorMetal, DirectFormActsAtOnce)
{
    ExecutorRig rig;
    GfxTaskExecutorMetal executor(false);
    executor.Startup();
    executor.Sync();  // nothing to wait for
    auto buffer = rig.Buffer("now");
    executor.Execute(buffer, MetalContext::kCommit);
    EXPECT_TRUE(buffer->committed);
    executor.SetSafeResourceVersion(9);
    EXPECT_EQ(executor.GetSafeResourceVersion(), 9u);
    std::atomic<int> deletions{0};
    executor.DeleteGfxBuffer(ZELTO_NEW(CountedBuffer, kMemGfxDevice)(&deletions));
    EXPECT_EQ(deletions.load(), 1);
    // The caller itself waits for the jobs: a finished batch passes.
    GfxCountedSemaphore jobs;
    jobs.Reset(1);
    jobs.FinishOne();
    executor.SyncSemaphore(&jobs);
    executor.Shutdown();
}

// A job batch that has not finished holds back every command written after
// its semaphore, while the writer goes on writing; once the last job
// finishes, the thread carries them out in order.
TEST(GfxTaskExecutorMetal, UnfinishedJobsHoldBackLaterCommands)
{
    ExecutorRig rig;
    GfxTaskExecutorMetal executor(true);
    executor.Startup();
    ASSERT_TRUE(executor.HasThread());
    executor.SetSafeResourceVersion(3);
    auto before = rig.Buffer("before");
    executor.Execute(before, MetalContext::kCommit);
    // Once the thread committed "before" it has also published version 3
    // (written earlier); a bounded wait, no sleeping.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (before->status() == mtl::kStatusNotEnqueued && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    ASSERT_NE(before->status(), mtl::kStatusNotEnqueued);

    GfxCountedSemaphore jobs;
    jobs.Reset(2);
    auto* list = ZELTO_NEW(CommandBufferList, kMemGfxDevice)(2);
    std::atomic<int> deletions{0};
    executor.SyncSemaphore(&jobs);
    executor.SetSafeResourceVersion(4);
    executor.ExecuteCommandBufferList(list);
    auto after = rig.Buffer("after");
    executor.Execute(after, MetalContext::kCommit);
    executor.DeleteGfxBuffer(ZELTO_NEW(CountedBuffer, kMemGfxDevice)(&deletions));

    // The jobs: each records a buffer on its own thread, the second to
    // finish first; the list keeps the order in which they finished.
    std::atomic<bool> firstMayFinish{false};
    std::thread second([&] {
        list->AddCommandBuffer(rig.Buffer("job B"));
        firstMayFinish = true;
        jobs.FinishOne();
    });
    std::thread first([&] {
        while (!firstMayFinish)
            std::this_thread::yield();
        // Nothing written after the semaphore ran while a job is pending.
        EXPECT_FALSE(after->committed);
        EXPECT_EQ(deletions.load(), 0);
        EXPECT_EQ(executor.GetSafeResourceVersion(), 3u);
        list->AddCommandBuffer(rig.Buffer("job A"));
        jobs.FinishOne();
    });
    second.join();
    first.join();
    executor.Sync();
    EXPECT_TRUE(before->committed);
    EXPECT_EQ(rig.Commits(), (std::vector<std::string>{"before", "job B", "job A", "after"}));
    EXPECT_EQ(executor.GetSafeResourceVersion(), 4u);
    EXPECT_EQ(deletions.load(), 1);
    executor.Shutdown();
}

TEST(GfxTaskExecutorMetal, ShutdownCarriesOutWhatWasWritten)
{
    ExecutorRig rig;
    std::atomic<int> deletions{0};
    auto last = rig.Buffer("last");
    {
        GfxTaskExecutorMetal executor(true);
        executor.Startup();
        executor.Execute(last, MetalContext::kCommit);
        executor.DeleteGfxBuffer(ZELTO_NEW(CountedBuffer, kMemGfxDevice)(&deletions));
        // Destruction without an explicit Shutdown still ends the thread.
    }
    EXPECT_TRUE(last->committed);
    EXPECT_EQ(deletions.load(), 1);
}

TEST(GfxCountedSemaphore, SignalsOnceWhenTheLastJobFinishes)
{
    GfxCountedSemaphore jobs;
    jobs.Reset(3);
    std::vector<std::thread> threads;
    for (int i = 0; i < 3; ++i)
        threads.emplace_back([&] { jobs.FinishOne(); });
    jobs.Wait();  // returns only once all three finished
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(jobs.GetPending(), 0);
    // Reset forgets a banked signal: a reused semaphore waits for its batch.
    jobs.Signal(1);
    jobs.Reset(1);
    std::atomic<bool> waited{false};
    std::thread waiter([&] { jobs.Wait(); waited = true; });
    EXPECT_FALSE(waited.load());
    jobs.FinishOne();
    waiter.join();
    EXPECT_TRUE(waited.load());
}

TEST(CommandBufferList, TakesBuffersFromManyThreadsUpToItsCapacity)
{
    ExecutorRig rig;
    CommandBufferList list(8);
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&, i] { EXPECT_TRUE(list.AddCommandBuffer(rig.Buffer("t" + std::to_string(i)))); });
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(list.GetCount(), 8u);
    for (uint32_t i = 0; i < 8; ++i)
        EXPECT_NE(list.Get(i), nullptr) << i;
    // A ninth is refused and the count stays within the array.
    EXPECT_FALSE(list.AddCommandBuffer(rig.Buffer("extra")));
    EXPECT_EQ(list.GetCount(), 8u);
}

// Graphics start-up in a native-jobs mode gives the device a submission
// thread; its frames still reach the GPU, and buffers are deleted in order.
TEST(GfxTaskExecutorMetal, DeviceInNativeJobsModeCommitsOnItsThread)
{
    struct ModeGuard
    {
        GfxThreadingMode previous = g_GfxThreadingMode;
        ~ModeGuard() { g_GfxThreadingMode = previous; }
    } guard;
    metaltestrig::MetalHostRig host;
    g_GfxThreadingMode = kGfxThreadingModeNativeJobs;
    GfxDeviceMetal* device = ZELTO_NEW_ALIGNED(GfxDeviceMetal, kMemGfxDevice, 64)(host.Caps());
    EXPECT_TRUE(device->GetExecutor().HasThread());
    device->BeginFrame();
    auto frame = ZeltoCurrentMTLCommandBuffer();
    device->PresentFrame();
    device->GetExecutor().Sync();
    EXPECT_TRUE(frame->committed);
    EXPECT_EQ(host.presents.load(), 1);
    ZELTO_DELETE(device, kMemGfxDevice);

    g_GfxThreadingMode = kGfxThreadingModeDirect;
    GfxDeviceMetal* direct = ZELTO_NEW_ALIGNED(GfxDeviceMetal, kMemGfxDevice, 64)(host.Caps());
    EXPECT_FALSE(direct->GetExecutor().HasThread());
    ZELTO_DELETE(direct, kMemGfxDevice);
}
} // namespace GfxTaskExecutorMetalTestsFile
