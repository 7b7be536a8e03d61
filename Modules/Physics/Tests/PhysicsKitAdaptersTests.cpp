/*
 * Exercises the adapters as a kit would, calling them directly: reports are counted through a
 * captured log, blocks are checked for alignment, and a task is submitted and followed to its
 * release. The physics statics are process-wide, so the filter test clears the filter afterwards
 * and destroys the statics only if it created them.
 */
#include "Modules/Physics/PhysicsKitAdapters.h"
#include "Runtime/TestSupport/LogCapture.h"

#include <gtest/gtest.h>

#include "Runtime/Jobs/Jobs.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>
#include <string>

namespace PhysicsKitAdaptersTestsFile
{
    TEST(PhysicsKitReports, CodesDecideHowManyEntriesAReportMakes)
    {
        struct Case { int code; size_t entries; };
        // Code 1 is logged plainly and as an error, 2 and 128 are dropped, and 4 and 8, which have
        // no branch of their own, make the single error entry.
        const Case cases[] = {{kPhysicsKitDebugInfo, 2}, {kPhysicsKitDebugWarning, 0}, {kPhysicsKitPerfWarning, 0}, {4, 1}, {8, 1}};
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.code);
            {
                ScopedLogCapture log;
                ErrorStream().reportError(c.code, "contact buffer full", "kit/Source.cpp", 42);
                EXPECT_EQ(c.entries, log.GetLines().size());
                if (c.entries > 0)
                {
                    EXPECT_TRUE(log.Contains("[Physics.PhysX] contact buffer full"));
                }
            }
            {
                ScopedLogCapture log;
                ClothErrorStream().reportError(c.code, "solver diverged", "kit/Cloth.cpp", 7);
                EXPECT_EQ(c.entries, log.GetLines().size());
                if (c.entries > 0)
                {
                    EXPECT_TRUE(log.Contains("[Cloth.NvCloth] solver diverged"));
                }
            }
        }
    }

    TEST(PhysicsKitReports, AssertsLogTwiceAndLeaveIgnoreAlone)
    {
        ScopedLogCapture log;
        // Starts true here and false below, so a handler that wrote either value would be caught.
        bool ignore = true;
        ClothAssertHandler()("fabric torn", "kit/Fabric.cpp", 3, ignore);
        EXPECT_TRUE(ignore);
        ASSERT_EQ(2u, log.GetLines().size());
        EXPECT_TRUE(log.Contains("[Cloth.NvCloth] fabric torn"));
        bool keep = false;
        // A null message and a null file are replaced by empty strings in Report, so this call
        // must simply get through.
        ClothAssertHandler()(nullptr, nullptr, 0, keep);
        EXPECT_FALSE(keep);
    }

    TEST(PhysicsKitReports, LongTextsAreCutNotRejected)
    {
        ScopedLogCapture log;
        // The 16-character prefix leaves room for 10223 of the 20000 characters in Report's
        // buffer; the check below looks at the start only, not at the length.
        const std::string huge(20000, 'x');
        ErrorStream().reportError(4, huge.c_str(), "kit/Source.cpp", 1);
        ASSERT_EQ(1u, log.GetLines().size());
        EXPECT_EQ(0u, log.GetLines()[0].find("[Physics.PhysX] xxx"));
    }

    TEST(PhysicsKitReports, TheErrorFilterDropsPhysicsReportsButNotClothOnes)
    {
        const bool started = GetPhysicsManagerStatics() != nullptr;
        if (!started)
            InitializePhysicsStatics();
        GetPhysicsManagerStatics()->m_ErrorFilter = true;
        {
            ScopedLogCapture log;
            ErrorStream().reportError(4, "filtered", "f", 1);
            // The cloth stream does not read the filter, so this is the single entry expected.
            ClothErrorStream().reportError(4, "kept", "f", 1);
            EXPECT_EQ(1u, log.GetLines().size());
            EXPECT_TRUE(log.Contains("kept"));
        }
        // Cleared so that later tests in the process get their physics reports logged.
        GetPhysicsManagerStatics()->m_ErrorFilter = false;
        if (!started)
            DestroyPhysicsStatics();
    }

    TEST(PhysicsKitAllocators, BlocksAreSixteenByteAlignedAndFreed)
    {
        NovodexAllocator physx;
        ClothAllocator cloth;
        // 1 and 24 are not multiples of 16, so the alignment cannot come from the size.
        for (size_t size : {size_t(1), size_t(24), size_t(4096)})
        {
            void* a = physx.allocate(size, "PxShape", "kit.cpp", 1);
            void* b = cloth.allocate(size, "Fabric", "kit.cpp", 2);
            ASSERT_NE(nullptr, a);
            ASSERT_NE(nullptr, b);
            EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(a) % 16);
            EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(b) % 16);
            physx.deallocate(a);
            cloth.deallocate(b);
        }
        physx.deallocate(nullptr);
    }

    class CountingTask : public PhysicsKitTask
    {
    public:
        void run() override { runs.fetch_add(1); }
        // Adds 1 only if run has already happened, so a release that came too early leaves the
        // count at 0.
        void release() override { releasesAfterRun.fetch_add(runs.load() > 0 ? 1 : 0); }
        const char* getName() const override { return "Counting"; }
        std::atomic<int> runs{0};
        std::atomic<int> releasesAfterRun{0};
    };

    TEST(PhysicsKitDispatcher, SubmittedTasksRunThenRelease)
    {
        PhysxJobDispatcher dispatcher;
        EXPECT_EQ(unsigned(JobSystem::GetJobQueueWorkerThreadCount() + 1), dispatcher.getWorkerCount());
        CountingTask task;
        dispatcher.submitTask(task);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        // Waits for the release, not the run, as RunKitTask makes it last and the task lives on
        // this stack; ten seconds bounds the wait.
        while (task.releasesAfterRun.load() == 0 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        EXPECT_EQ(1, task.runs.load());
        EXPECT_EQ(1, task.releasesAfterRun.load());

        CompletionTask done;
        EXPECT_FALSE(done.IsDone());
        EXPECT_STREQ("Completion Task", done.getName());
        done.run();
        EXPECT_TRUE(done.IsDone());
    }
}
