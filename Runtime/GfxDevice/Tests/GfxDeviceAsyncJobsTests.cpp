// The base device's asynchronous jobs: fences kept until the frame's end,
// jobs run in place by ExecuteAsync, shared records freed by their last
// release, and the unsupported readback.
#include "Runtime/GfxDevice/GfxDeviceAsyncJobs.h"

#include "Runtime/GfxDevice/Testing/RecordingGfxDevice.h"
#include "Runtime/TestSupport/LogCapture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

// Its own namespace: test files share translation units in unity builds.
namespace GfxDeviceAsyncJobsTestsFile
{

namespace
{
    // Jobs need a running job queue, which the surrounding process may or may not have made. The
    // fixture fills the gap only when it is missing and remembers that it did so.
    class GfxDeviceAsyncJobsTest : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            if (GetJobQueue() == nullptr)
            {
                JobSystem::CreateJobSystem();
                m_OwnsJobSystem = true;
            }
        }
        void TearDown() override
        {
            // Tearing down a job system the fixture did not create would take it away from whoever
            // did.
            if (m_OwnsJobSystem)
            {
                JobSystem::ShutdownJobThreads();
                JobSystem::DestroyJobSystem();
            }
        }
        bool m_OwnsJobSystem = false;
    };

    std::atomic<int> s_Destroyed{ 0 };
    // Points at a vector local to the running test. RecordJob and ThreadedCleanup use it
    // unchecked, so it must be set before either can run.
    std::vector<int>* s_Order = nullptr;

    // Leaves a positive id when its job runs and the negated id when it is cleaned up, so one
    // vector shows how the two interleave.
    struct CountingScratch : GfxDeviceAsyncCommand::ArgScratch
    {
        explicit CountingScratch(int scratchId) : ArgScratch(kMemTempJobAlloc), id(scratchId) {}
        ~CountingScratch() override { s_Destroyed.fetch_add(1); }
        void ThreadedCleanup() override { s_Order->push_back(-id); }
        int id;
    };

    void RecordJob(GfxDeviceAsyncCommand::ArgScratch* scratch, const GfxDeviceAsyncCommand::Arg*)
    {
        // The cast holds because the test hands over CountingScratch objects only. A missing
        // device is recorded as 0, which no id used here equals.
        auto* s = static_cast<CountingScratch*>(scratch);
        // The job records into the device it was given.
        s_Order->push_back(s->device != nullptr ? s->id : 0);
    }

    std::atomic<int> s_JobsRun{ 0 };
    void CountJob(GfxDeviceAsyncCommand* command)
    {
        // A command without scratch sleeps 5 ms before counting, so a frame end that did not wait
        // would probably read fewer than 3.
        std::this_thread::sleep_for(std::chrono::milliseconds(command->scratch == nullptr ? 5 : 0));
        s_JobsRun.fetch_add(1);
    }

    TEST_F(GfxDeviceAsyncJobsTest, ScheduledJobsAreAllDoneAfterTheFrameEnds)
    {
        RecordingGfxDevice device{ RecordingGfxDeviceOptions() };
        s_JobsRun = 0;
        // Each job receives a pointer into this array, so it must outlive the jobs. It is declared
        // outside the dispatcher's scope, and the frame end below waits for them.
        GfxDeviceAsyncCommand commands[3];
        {
            JobBatchDispatcher dispatcher;
            for (GfxDeviceAsyncCommand& c : commands)
                device.ScheduleAsyncJob(&CountJob, &c, JobFence(), dispatcher);
        }
        EXPECT_EQ(device.GetAsyncJobFenceCount(), 3u);
        device.EndAsyncJobFrame();
        EXPECT_EQ(s_JobsRun.load(), 3);
        EXPECT_EQ(device.GetAsyncJobFenceCount(), 0u);
        // A frame without jobs has nothing to do.
        device.EndAsyncJobFrame();
        EXPECT_EQ(device.GetAsyncJobFenceCount(), 0u);
    }

    TEST_F(GfxDeviceAsyncJobsTest, ExecuteAsyncRunsEachJobInOrderWithItsDeviceAndCleanup)
    {
        RecordingGfxDevice device{ RecordingGfxDeviceOptions() };
        std::vector<int> order;
        s_Order = &order;
        CountingScratch a(1), b(2);
        GfxDeviceAsyncCommand::ArgScratch* scratches[2] = { &a, &b };
        GfxDeviceAsyncCommand::Arg arg(kMemTempJobAlloc);
        device.ExecuteAsync(2, &RecordJob, scratches, &arg, JobFence());
        // Cleanup follows its own job directly. Cleaning up after the whole batch would give 1, 2,
        // -1, -2 instead.
        EXPECT_EQ(order, (std::vector<int>{ 1, -1, 2, -2 }));
        EXPECT_EQ(a.device, &device);
        s_Order = nullptr;
    }

    TEST_F(GfxDeviceAsyncJobsTest, ASharedRecordIsFreedByItsLastReleaseOnly)
    {
        RecordingGfxDevice device{ RecordingGfxDeviceOptions() };
        s_Destroyed = 0;
        auto* scratch = ZELTO_NEW(CountingScratch, kMemTempJobAlloc)(7);
        // The count goes from 1 to 2 here. The first release brings it to 1 and destroys nothing;
        // the second reaches 0 and runs the destructor, after which the pointer is dead.
        scratch->AddRef();
        device.ReleaseAsyncCommandHeader(scratch);
        EXPECT_EQ(s_Destroyed.load(), 0);
        EXPECT_EQ(scratch->GetRefCount(), 1);
        device.ReleaseAsyncCommandHeader(scratch);
        EXPECT_EQ(s_Destroyed.load(), 1);
        device.ReleaseAsyncCommandHeader(nullptr);
    }

    TEST_F(GfxDeviceAsyncJobsTest, ReadbackIsRefusedWithItsStatusAndANullRequestLogsNothing)
    {
        RecordingGfxDevice device{ RecordingGfxDeviceOptions() };
        // The recording device reads back; the base device's refusal is what is tested.
        GfxAsyncReadbackRequestDesc desc;
        // The qualified name bypasses virtual dispatch, so the base implementation runs even on a
        // recording device.
        GfxAsyncReadbackData* data = device.GfxDevice::CreateAsyncReadbackData();
        ASSERT_NE(data, nullptr);
        {
            ScopedLogCapture log;
            device.GfxDevice::RequestAsyncReadbackData(nullptr, desc);
            EXPECT_TRUE(log.GetLines().empty());
            // Starting from in-progress proves that the failed status checked below was written by
            // the request.
            data->status = kGfxAsyncReadbackInProgress;
            device.GfxDevice::RequestAsyncReadbackData(data, desc);
            EXPECT_TRUE(log.Contains("This GfxDevice does not support asynchronous readback"));
        }
        EXPECT_EQ(data->status.load(), kGfxAsyncReadbackFailed);
        device.GfxDevice::DeleteAsyncReadbackData(data);
        device.GfxDevice::DeleteAsyncReadbackData(nullptr);
    }
}
} // namespace GfxDeviceAsyncJobsTestsFile
