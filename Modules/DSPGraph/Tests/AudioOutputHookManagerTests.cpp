/*
 * Drives an output job manager through adding, removing, updating and clearing jobs, and checks
 * slot choice, stale handles and leak reports. A fake job entry point records the operation code
 * of every call in a static list, which the tests compare with the expected sequence: 4 when a job
 * is added, 3 when it is disposed. Adds and removals are requested first and take effect at a
 * flush; disposal of a removed job follows in Update or Clear. The log is static, so a test must
 * build its Fixture, which resets it, before changing any setting.
 */
#include "Modules/DSPGraph/Public/AudioOutputHookManager.h"
#include "Runtime/Jobs/JobReflectionData.h"
#include "Runtime/TestSupport/LogCapture.h"

#include <gtest/gtest.h>

#include <vector>

namespace AudioOutputHookManagerTestsFile
{
    struct JobLog
    {
        // Static because Entry is a plain function pointer with no object to write to.
        static std::vector<intptr_t> s_Operations;
        static int s_LeaveBehind;
        static void Entry(JobDataBlock*, int, void*, void* operation, void*, int)
        {
            const intptr_t op = reinterpret_cast<intptr_t>(operation);
            s_Operations.push_back(op);
            // Allocations made here are never freed by the job, so they stay chained to its
            // resource context until disposal.
            if (op == 4)
                for (int i = 0; i < s_LeaveBehind; ++i)
                    AllocateInResourceContext(8);
            if (op == 3 && s_LeaveBehind == 0)
            {
                EXPECT_EQ(CountAllocations(GetCurrentResourceContext()), 0u);
            }
        }
    };
    std::vector<intptr_t> JobLog::s_Operations;
    int JobLog::s_LeaveBehind = 0;

    struct Fixture
    {
        Fixture()
        {
            JobLog::s_Operations.clear();
            JobLog::s_LeaveBehind = 0;
            reflection.compiledEntries[0] = &JobLog::Entry;
        }
        AudioHandle Add()
        {
            const AudioHandle h = manager.CreateJobHandle();
            // The tests never free this buffer; it goes to the manager with the request.
            manager.RequestAddJob(h, &reflection, ZELTO_MALLOC(kMemAudio, 16));
            // Flushing at once means the job has run operation 4 and its handle resolves to a slot
            // on return.
            manager.FlushAddRemoveQueue();
            return h;
        }
        // Declared before the manager so that it is destroyed after it, as jobs point to it.
        JobReflectionData reflection;
        AudioOutputHookManager manager;
    };

    TEST(AudioOutputHookManager, JobsTakeTheHighestFreeSlotAndTheTableGrowsByFour)
    {
        Fixture f;
        std::vector<int32_t> slots;
        std::vector<AudioHandle> handles;
        for (int i = 0; i < 6; ++i)
        {
            handles.push_back(f.Add());
            slots.push_back(handles.back().Resolve());
        }
        // The first job makes a table of four and takes slot 0, the next three take 3, 2, 1. The
        // fifth finds it full, so it grows to eight and gives slot 4; the sixth takes the highest
        // free, 7.
        EXPECT_EQ(slots, (std::vector<int32_t>{0, 3, 2, 1, 4, 7}));
        EXPECT_EQ(f.manager.GetJobs().size(), 8u);
        EXPECT_EQ(JobLog::s_Operations, std::vector<intptr_t>(6, 4)) << "each job initialised once";
        for (const AudioHandle& h : handles)
            f.manager.RequestRemoveJob(h);
        f.manager.FlushAddRemoveQueue();
        f.manager.Update();
        EXPECT_EQ(JobLog::s_Operations.size(), 12u);
    }

    TEST(AudioOutputHookManager, AFreedSlotInAFullTableIsTakenAgain)
    {
        Fixture f;
        std::vector<AudioHandle> handles;
        for (int i = 0; i < 4; ++i)
            handles.push_back(f.Add());
        // Slots don't follow the order of adding, so the handle is found by what it resolves to.
        AudioHandle inSlot2;
        for (const AudioHandle& h : handles)
            if (h.Resolve() == 2)
                inSlot2 = h;
        f.manager.RequestRemoveJob(inSlot2);
        f.manager.FlushAddRemoveQueue();
        EXPECT_EQ(inSlot2.Resolve(), -1);
        const AudioHandle next = f.Add();
        EXPECT_EQ(next.Resolve(), 2);
        EXPECT_EQ(f.manager.GetJobs().size(), 4u);

        ScopedLogCapture log;
        f.manager.RequestRemoveJob(inSlot2);
        f.manager.FlushAddRemoveQueue();
        EXPECT_TRUE(log.Contains("Invalid handle passed to AudioOutputHookManager::RemoveJobInternal")) << "removed twice";
        EXPECT_EQ(next.Resolve(), 2) << "the new job is untouched";
        f.manager.Clear();
    }

    TEST(AudioOutputHookManager, AllocationsAJobLeavesAreReportedAndFreedAtDisposal)
    {
        Fixture f;
        JobLog::s_LeaveBehind = 3;
        const AudioHandle h = f.Add();
        f.manager.RequestRemoveJob(h);
        f.manager.FlushAddRemoveQueue();
        EXPECT_EQ(JobLog::s_Operations, (std::vector<intptr_t>{4})) << "disposal waits for Update";
        ScopedLogCapture log;
        f.manager.Update();
        EXPECT_EQ(JobLog::s_Operations, (std::vector<intptr_t>{4, 3}));
        EXPECT_TRUE(log.Contains("3 leaked output job allocations"));
    }

    TEST(AudioOutputHookManager, ClearFlushesEveryJobAndAnEmptyManagerReturns)
    {
        Fixture f;
        f.manager.Clear();
        EXPECT_TRUE(JobLog::s_Operations.empty());
        f.Add();
        f.Add();
        f.manager.Clear();
        // Clear disposes of both jobs without an Update, and the earlier Clear on the empty
        // manager added nothing.
        EXPECT_EQ(JobLog::s_Operations, (std::vector<intptr_t>{4, 4, 3, 3}));
        // Cleared slots stay in the table, marked free by a null reflection.
        for (const AudioOutputJob& job : f.manager.GetJobs())
            EXPECT_EQ(job.reflection, nullptr);
        ScopedLogCapture log;
        AudioHandle stale;
        f.manager.AddJobInternal(stale, &f.reflection, nullptr);
        EXPECT_TRUE(log.Contains("Invalid handle passed to AudioOutputHookManager::AddJobInternal"));
    }
}
