// Geometry jobs: fence numbering per frame, task growth, shared-job
// placement, jobs run at once or on workers, fences put once, tasks ended
// at the frame's end, and fences from a past frame that must not end
// another task's writes.
#include "Runtime/GfxDevice/GeometryJobTasks.h"

#include "Runtime/GfxDevice/GfxBuffer.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/Testing/RecordingGfxDevice.h"
#include "Runtime/Graphics/Mesh/DynamicVBO.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

// Its own namespace: test files share translation units in unity builds.
namespace GeometryJobTasksTestsFile
{

namespace
{
    // Recording device that owns the buffers a test makes and can list the writes that were ended.
    class JobsDevice : public RecordingGfxDevice
    {
    public:
        JobsDevice() : RecordingGfxDevice(Options()) {}
        ~JobsDevice() override
        {
            // The buffers are deleted here, while the device is still whole, and the capabilities
            // are reset last so that those set in Options do not reach the next test.
            for (GfxBuffer* b : buffers)
                DeleteBuffer(b);
            CleanupDynamicVBO();
            ResetGraphicsCapsForTests();
        }
        // Static because it is called to build the argument of the base constructor, before this
        // object's own members exist.
        static RecordingGfxDeviceOptions Options()
        {
            RecordingGfxDeviceOptions options;
            options.caps.hasDynamicVBOSubAllocation = true;
            options.threadable = false;
            return options;
        }
        // Creates a buffer without initial data. The device keeps ownership, so tests must not
        // delete the result.
        GfxBuffer* MakeBuffer(uint64_t size, GfxBufferTarget target)
        {
            GfxBufferDesc desc;
            desc.size = size;
            desc.target = target;
            GfxBuffer* b = AllocateBufferInternal(desc);
            InitializeBufferInternal(b, nullptr, kGfxUpdateBufferConsumeNow);
            buffers.push_back(b);
            return b;
        }
        // Returns the arguments of the recorded EndBufferWrite calls in call order, each as buffer
        // name and byte count, such as "buffer#1,32". Offsets are not part of it.
        std::vector<std::string> Ends()
        {
            std::vector<std::string> out;
            for (const RecordedGfxCall& call : GetCalls("EndBufferWrite"))
                out.push_back(call.arguments);
            return out;
        }
        std::vector<GfxBuffer*> buffers;
    };

    class GeometryJobTasksTest : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            DynamicVBOBufferManager::ResetSharedBufferModeForTests();
            // A job system that already exists is used as it is. Only one created here is marked
            // as owned, and TearDown shuts down no other.
            if (GetJobQueue() == nullptr)
            {
                JobSystem::CreateJobSystem();
                m_OwnsJobSystem = true;
            }
            m_Device.reset(new JobsDevice());
        }
        void TearDown() override
        {
            // Finishes tasks that are still open first, since their jobs write into buffers that
            // die with the device on the next line. The job system goes last for the same reason:
            // until then jobs may need its threads.
            m_Tasks.EndGeometryJobFrame(*m_Device);
            m_Device.reset();
            DynamicVBOBufferManager::ResetSharedBufferModeForTests();
            DynamicVBOBufferManager::CleanupThreadLocalDataList();
            if (m_OwnsJobSystem)
            {
                JobSystem::ShutdownJobThreads();
                JobSystem::DestroyJobSystem();
            }
        }

        bool m_OwnsJobSystem = false;
        std::unique_ptr<JobsDevice> m_Device;
        // Separate from GfxDevice::s_GeometryJobs, so fence numbers start from zero in each test
        // that uses this member.
        GeometryJobTasks m_Tasks{kMemGfxDevice};
    };

    // Writes its byte count of 0xAB into each range it was given.
    struct FillData : GeometryJobData
    {
        // Atomic because a worker raises it while the test thread may read it.
        std::atomic<int> runs{0};
        std::thread::id thread;
    };

    // The write pointers and sizes are filled in by the scheduling call from the instruction. A
    // pointer is null when the instruction names no such buffer or the map failed, and the run is
    // counted even then.
    void FillJob(GeometryJobData* data)
    {
        FillData* fill = static_cast<FillData*>(data);
        if (fill->vertexWrite != nullptr)
            std::memset(fill->vertexWrite, 0xAB, fill->vertexSize);
        if (fill->indexWrite != nullptr)
            std::memset(fill->indexWrite, 0xCD, fill->indexSize);
        // Stored before the counter is raised, so whoever sees the run counted also sees the
        // thread that did it.
        fill->thread = std::this_thread::get_id();
        ++fill->runs;
    }

    // A job that waits until released (or two seconds at most, so that a
    // put that wrongly waits for it fails instead of hanging), so a test can
    // see it still running.
    std::atomic<bool> g_Release{false};
    void GatedJob(GeometryJobData* data)
    {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        while (!g_Release.load() && std::chrono::steady_clock::now() < until)
            std::this_thread::yield();
        // Runs the fill even after a timeout, so the run count and the written bytes stay as
        // expected and only the checks made during the wait can fail.
        FillJob(data);
    }
}

TEST_F(GeometryJobTasksTest, MainThreadFencesAreNumberedPerFrameAndCarryTheFrame)
{
    // Bit 31 marks a main-thread fence, the low bits hold the number and the frame's generation
    // starts at bit 16. So 0x80010000 is number 0 of generation 1.
    const GeometryJobFence f0 = m_Tasks.CreateFence(true);
    const GeometryJobFence f1 = m_Tasks.CreateFence(true);
    EXPECT_EQ(0x80000000u, f0);
    EXPECT_EQ(0x80000001u, f1);
    // Moves on the generation of main-thread fences only: the task-slot fence created further down
    // still carries generation 0.
    m_Tasks.InsertEndOfFrameMarker(*m_Device);
    // Numbering restarts under the next frame's generation.
    const GeometryJobFence g0 = m_Tasks.CreateFence(true);
    EXPECT_EQ(0x80010000u, g0);
    EXPECT_EQ(0u, g0 & GeometryJobTasks::kNumberMask);
    // Task slots come from the shared counter, also off the main thread.
    EXPECT_EQ(0u, m_Tasks.CreateFence(false));
    GeometryJobFence other = kGeometryJobFenceNone;
    // Asking for a main-thread fence from another thread gives a task slot instead, here the next
    // one, 1. The join comes before the read of the result.
    std::thread([&] { other = m_Tasks.CreateFence(true); }).join();
    EXPECT_EQ(1u, other);
    // Task-slot fences have a generation of their own, which moves on here, and their numbering
    // restarts: the next one is slot 0 of generation 1.
    m_Tasks.EndGeometryJobFrame(*m_Device);
    EXPECT_EQ(0x00010000u, m_Tasks.CreateFence(false));
}

TEST_F(GeometryJobTasksTest, TwoHundredTasksGrowTheArrayTo256Slots)
{
    std::vector<GeometryJobInstruction> instructions(200);
    // Sized once and never resized, because the instructions keep pointers to the elements and the
    // atomic counter makes them impossible to move.
    std::vector<FillData> data(200);
    for (size_t i = 0; i < instructions.size(); ++i)
    {
        instructions[i].fence = m_Tasks.CreateFence(false);
        instructions[i].data = &data[i];
    }
    m_Tasks.ScheduleGeometryJobs(*m_Device, FillJob, instructions.data(), 200, true);
    // Fences 0 to 199 were handed out before anything was scheduled, so the array has to grow to
    // hold the highest slot, not just one more task.
    EXPECT_EQ(256u, m_Tasks.GetTaskCapacity());
    // Each put waits for its job, so the counters may be read only after this loop.
    for (const GeometryJobInstruction& instruction : instructions)
        m_Tasks.PutGeometryJobFence(*m_Device, instruction.fence);
    for (FillData& d : data)
        EXPECT_EQ(1, d.runs.load());
}

TEST_F(GeometryJobTasksTest, JobsRunOnWorkersAndThePutEndsTheirWritesOnce)
{
    GfxBuffer* vb = m_Device->MakeBuffer(256, kGfxBufferTargetVertex);
    GfxBuffer* ib = m_Device->MakeBuffer(64, kGfxBufferTargetIndex);
    FillData data;
    GeometryJobInstruction instruction;
    instruction.fence = m_Tasks.CreateFence(true);
    instruction.data = &data;
    instruction.vertexBuffer = vb;
    // The range covers bytes 16 to 47, so bytes 15 and 48 on either side must keep their zero.
    instruction.vertexOffset = 16;
    instruction.vertexSize = 32;
    instruction.indexBuffer = ib;
    instruction.indexOffset = 0;
    instruction.indexSize = 12;
    // Closed before scheduling, since a worker may pick up the job at once and an open gate would
    // let it finish before the checks.
    g_Release = false;
    m_Tasks.ScheduleGeometryJobs(*m_Device, GatedJob, &instruction, 1, true);
    EXPECT_TRUE(m_Tasks.IsPending(instruction.fence));
    EXPECT_EQ(0u, m_Device->Ends().size()); // writes stay open while the job runs
    g_Release = true;
    // Waits for the job and only then ends its writes, on the thread that calls it. Without
    // opening the gate first, this would block until the job's timeout.
    m_Tasks.PutGeometryJobFence(*m_Device, instruction.fence);
    EXPECT_EQ(1, data.runs.load());
    // One end for each mapped range, vertex before index, with the size that was asked for.
    EXPECT_EQ((std::vector<std::string>{"buffer#1,32", "buffer#2,12"}), m_Device->Ends());
    // The storage may be read only after the put; before it a worker could still be writing there.
    const std::vector<uint8_t>& bytes = static_cast<RecordingGfxBuffer*>(vb)->GetStorage();
    EXPECT_EQ(0, bytes[15]);
    EXPECT_EQ(0xAB, bytes[16]);
    EXPECT_EQ(0xAB, bytes[47]);
    EXPECT_EQ(0, bytes[48]);
    // A second put finds nothing pending.
    m_Tasks.PutGeometryJobFence(*m_Device, instruction.fence);
    EXPECT_EQ(2u, m_Device->Ends().size());
    EXPECT_FALSE(m_Tasks.IsPending(instruction.fence));
}

TEST_F(GeometryJobTasksTest, WithoutJobsTheWorkIsDoneBeforeTheCallReturns)
{
    GfxBuffer* vb = m_Device->MakeBuffer(64, kGfxBufferTargetVertex);
    FillData data;
    GeometryJobInstruction instruction;
    instruction.fence = m_Tasks.CreateFence(true);
    instruction.data = &data;
    instruction.vertexBuffer = vb;
    instruction.vertexSize = 8;
    // With jobs turned off, the call maps the range, runs the function on the calling thread and
    // ends the write itself. The fence is never left pending, so no put is needed.
    m_Tasks.ScheduleGeometryJobs(*m_Device, FillJob, &instruction, 1, false);
    EXPECT_EQ(1, data.runs.load());
    EXPECT_EQ(std::this_thread::get_id(), data.thread);
    EXPECT_EQ((std::vector<std::string>{"buffer#1,8"}), m_Device->Ends());
    EXPECT_FALSE(m_Tasks.IsPending(instruction.fence));
}

TEST_F(GeometryJobTasksTest, AFailedMapGivesTheJobANullPointerAndEndsNothing)
{
    GfxBuffer* vb = m_Device->MakeBuffer(16, kGfxBufferTargetVertex);
    FillData data;
    GeometryJobInstruction instruction;
    instruction.fence = m_Tasks.CreateFence(true);
    instruction.data = &data;
    instruction.vertexBuffer = vb;
    instruction.vertexOffset = 8;
    instruction.vertexSize = 64; // past the buffer's end: the device refuses
    // The job is still run once, with a null pointer but the full size of 64, so a job has to test
    // the pointer and cannot rely on the size.
    m_Tasks.ScheduleGeometryJobs(*m_Device, FillJob, &instruction, 1, true);
    m_Tasks.PutGeometryJobFence(*m_Device, instruction.fence);
    EXPECT_EQ(1, data.runs.load());
    EXPECT_EQ(nullptr, data.vertexWrite);
    EXPECT_EQ(64u, data.vertexSize);
    // The write never began, so an end here would have no begin to match.
    EXPECT_EQ(0u, m_Device->Ends().size());
}

TEST_F(GeometryJobTasksTest, AFenceNeverPutIsFinishedAtTheEndOfTheFrame)
{
    GfxBuffer* vb = m_Device->MakeBuffer(64, kGfxBufferTargetVertex);
    FillData data;
    GeometryJobInstruction instruction;
    instruction.fence = m_Tasks.CreateFence(false);
    instruction.data = &data;
    instruction.vertexBuffer = vb;
    instruction.vertexSize = 4;
    m_Tasks.ScheduleGeometryJobs(*m_Device, FillJob, &instruction, 1, true);
    // Stands in for the missing put: it waits for the job and ends its write, so data on the stack
    // must live at least until here.
    m_Tasks.EndGeometryJobFrame(*m_Device);
    EXPECT_EQ(1, data.runs.load());
    EXPECT_EQ((std::vector<std::string>{"buffer#1,4"}), m_Device->Ends());
    m_Tasks.PutGeometryJobFence(*m_Device, instruction.fence); // nothing left
    EXPECT_EQ(1u, m_Device->Ends().size());
}

// A fence kept from a past frame has the same number as a fence of this
// frame; putting it must not end the new task's writes.
TEST_F(GeometryJobTasksTest, AFenceFromAPastFrameCannotEndAnotherTasksWrites)
{
    // Both kinds of fence are tried, because each has its own numbering and its own generation.
    for (bool mainThread : {true, false})
    {
        SCOPED_TRACE(mainThread ? "main-thread fences" : "task-slot fences");
        GfxBuffer* vb = m_Device->MakeBuffer(64, kGfxBufferTargetVertex);
        // Clears the ends recorded by the previous pass, so the counts below start from zero.
        m_Device->ClearCalls();
        FillData first, second;
        GeometryJobInstruction a;
        a.fence = m_Tasks.CreateFence(mainThread);
        a.data = &first;
        a.vertexBuffer = vb;
        a.vertexSize = 4;
        m_Tasks.ScheduleGeometryJobs(*m_Device, FillJob, &a, 1, true);
        m_Tasks.PutGeometryJobFence(*m_Device, a.fence);
        // Two calls are needed to cover both kinds: this one moves on the task-slot generation,
        // the marker after it the main-thread one. In the first pass the fence goes from
        // 0x80000000 to 0x80010000.
        m_Tasks.EndGeometryJobFrame(*m_Device);
        m_Tasks.InsertEndOfFrameMarker(*m_Device);

        GeometryJobInstruction b = a;
        b.fence = m_Tasks.CreateFence(mainThread);
        b.data = &second;
        b.vertexOffset = 32;
        EXPECT_EQ(a.fence & GeometryJobTasks::kNumberMask, b.fence & GeometryJobTasks::kNumberMask); // same number
        EXPECT_NE(a.fence, b.fence);
        // The gate keeps the new task running while the old fence is put. A put that looked only
        // at the number would wait for this task and end its write, and the next two checks would
        // fail.
        g_Release = false;
        m_Tasks.ScheduleGeometryJobs(*m_Device, GatedJob, &b, 1, true);
        m_Tasks.PutGeometryJobFence(*m_Device, a.fence); // stale: does nothing
        EXPECT_TRUE(m_Tasks.IsPending(b.fence));
        EXPECT_EQ(1u, m_Device->Ends().size()); // only a's end
        g_Release = true;
        m_Tasks.PutGeometryJobFence(*m_Device, b.fence);
        EXPECT_EQ(2u, m_Device->Ends().size());
        EXPECT_EQ(1, second.runs.load());
        m_Tasks.EndGeometryJobFrame(*m_Device);
        m_Tasks.InsertEndOfFrameMarker(*m_Device);
    }
}

TEST_F(GeometryJobTasksTest, TwoInstructionsUnderOneFenceAreBothFinishedByItsPut)
{
    GfxBuffer* vb = m_Device->MakeBuffer(64, kGfxBufferTargetVertex);
    FillData first, second;
    GeometryJobInstruction instructions[2];
    // Both instructions carry one fence, so a single put has to wait for two jobs and end two
    // writes. Their ranges, bytes 0 to 3 and 8 to 11, do not overlap, which lets the jobs run side
    // by side.
    instructions[0].fence = instructions[1].fence = m_Tasks.CreateFence(true);
    instructions[0].data = &first;
    instructions[1].data = &second;
    instructions[0].vertexBuffer = instructions[1].vertexBuffer = vb;
    instructions[0].vertexSize = instructions[1].vertexSize = 4;
    instructions[1].vertexOffset = 8;
    m_Tasks.ScheduleGeometryJobs(*m_Device, FillJob, instructions, 2, true);
    m_Tasks.PutGeometryJobFence(*m_Device, instructions[0].fence);
    EXPECT_EQ(1, first.runs.load());
    EXPECT_EQ(1, second.runs.load());
    EXPECT_EQ(2u, m_Device->Ends().size());
}

// ---- shared jobs ------------------------------------------------------------------------------

namespace
{
    struct SharedData : SharedGeometryJobData
    {
        // Storage for the outputs pointer of the base, which each test must set before scheduling.
        // There is one record for each job index.
        SharedGeometryJobOutput records[2];
        std::atomic<int> runs{0};
        std::atomic<int> combined{0};
    };

    // Runs once for each index and touches only the record of that index, so runs on different
    // workers share nothing but the atomic counter.
    void SharedJob(SharedGeometryJobData* data, unsigned int index)
    {
        SharedData* shared = static_cast<SharedData*>(data);
        SharedGeometryJobOutput& out = shared->records[index];
        if (out.vertexWrite != nullptr)
            std::memset(out.vertexWrite, 0x10 + index, size_t(out.vertexCount) * out.vertexStride);
        ++shared->runs;
    }

    // Counted apart from the runs, to show that there is one combine for the whole set and not one
    // for each index.
    void Combine(SharedGeometryJobData* data) { ++static_cast<SharedData*>(data)->combined; }

    std::atomic<int> g_FenceCallbacks{0};
    std::atomic<bool> g_CallbackFenceNull{false};
    // Notes whether the fence it was given is null, which tells the two scheduling modes apart.
    void OnFence(const JobFence& fence)
    {
        ++g_FenceCallbacks;
        g_CallbackFenceNull = fence.IsNull();
    }
}

TEST_F(GeometryJobTasksTest, SharedJobsWriteBackToBackEachAlignedToItsStride)
{
    for (bool jobs : {true, false})
    {
        SCOPED_TRACE(jobs ? "on workers" : "at once");
        m_Device->ClearCalls();
        SharedData data;
        data.outputs = data.records;
        // Record 0 takes 1 * 24 = 24 bytes. Record 1 has stride 20, so it starts at the next
        // multiple of 20, which is 40, and takes 2 * 20 = 40 bytes: together the 80 bytes acquired
        // below.
        data.records[0].vertexCount = 1;
        data.records[0].vertexStride = 24;
        data.records[1].vertexCount = 2;
        data.records[1].vertexStride = 20;
        const DynamicVBOBuffer vertexChunk = DynamicVBOBufferManager::AcquireShared(*m_Device, kGfxBufferTargetVertex, 80, 1);
        ASSERT_NE(nullptr, vertexChunk.buffer);
        const uint64_t chunkStart = DynamicVBOBufferManager::GetBufferOffset(vertexChunk);
        // Reset for each pass, since the counter is a global and the check below expects exactly
        // one call.
        g_FenceCallbacks = 0;
        const GeometryJobFence fence = m_Tasks.CreateFence(true);
        m_Tasks.ScheduleSharedGeometryJobs(*m_Device, fence, SharedJob, Combine, OnFence, &data, 2, &vertexChunk, nullptr, jobs);
        // The callback has already run when the scheduling call returns. With work done at once
        // there is nothing to wait for, so it receives a null fence.
        EXPECT_EQ(1, g_FenceCallbacks.load());
        EXPECT_EQ(!jobs, g_CallbackFenceNull.load());
        const std::vector<RecordedGfxCall> begins = m_Device->GetCalls("BeginBufferWrite");
        // The whole chunk is mapped once, from its start and over all 80 bytes; the two records
        // get pointers into that one mapping.
        ASSERT_EQ(1u, begins.size());
        EXPECT_NE(std::string::npos, begins[0].arguments.find("," + std::to_string(chunkStart) + ",80"));
        m_Tasks.PutGeometryJobFence(*m_Device, fence);
        EXPECT_EQ(2, data.runs.load());
        EXPECT_EQ(1, data.combined.load());
        // The distance is 40 and not 24: the gap of 16 bytes comes from aligning record 1 to its
        // own stride.
        EXPECT_EQ(static_cast<uint8_t*>(data.records[1].vertexWrite) - static_cast<uint8_t*>(data.records[0].vertexWrite), 40);
        const std::vector<RecordedGfxCall> ends = m_Device->GetCalls("EndBufferWrite");
        ASSERT_EQ(1u, ends.size());
        EXPECT_NE(std::string::npos, ends[0].arguments.find(",80"));
        // Closes the frame for both fence generations and for the dynamic buffers before the data
        // of this pass goes out of scope and the next pass acquires its chunk.
        m_Tasks.EndGeometryJobFrame(*m_Device);
        m_Tasks.InsertEndOfFrameMarker(*m_Device);
        m_Device->EndDynamicVBOFrame();
    }
}

TEST_F(GeometryJobTasksTest, TheDevicePutsAFenceOnlyOnce)
{
    // Taken from the device's static job set and not from m_Tasks, because the device's own calls
    // below work on that set. It may hold state from elsewhere, so no fence value is assumed.
    GeometryJobFence fence = GfxDevice::s_GeometryJobs.CreateFence(true);
    FillData data;
    GeometryJobInstruction instruction;
    instruction.fence = fence;
    instruction.data = &data;
    GfxBuffer* vb = m_Device->MakeBuffer(16, kGfxBufferTargetVertex);
    instruction.vertexBuffer = vb;
    instruction.vertexSize = 4;
    m_Device->ScheduleGeometryJobsInternal(FillJob, &instruction, 1);
    // The device's put also resets the caller's variable to none, so the second put below has no
    // fence to act on. The copy in the instruction keeps the old value.
    m_Device->PutGeometryJobFence(fence);
    EXPECT_TRUE(IsGeometryJobFenceNone(fence));
    EXPECT_EQ(1u, m_Device->Ends().size());
    m_Device->PutGeometryJobFence(fence);
    EXPECT_EQ(1u, m_Device->Ends().size());
    m_Device->EndDynamicVBOFrame();
}
} // namespace GeometryJobTasksTestsFile
