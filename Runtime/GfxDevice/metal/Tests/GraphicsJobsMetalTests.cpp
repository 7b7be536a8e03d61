// Native graphics jobs on the Metal device, on real job threads: the jobs
// of a batch draw into one parallel pass in job order whatever order they
// finish in; batches commit their command buffers in call order, the main
// command buffer after them; jobs without a parallel pass never encode at
// once and keep their draw order; the fenced semaphore pool, the job count
// and the fall-backs to running jobs in place.
#include "Runtime/GfxDevice/metal/GraphicsJobsMetal.h"

#include "Platform/Metal/Metal.h"
#include "Runtime/GfxDevice/DeviceStates.h"
#include "Runtime/GfxDevice/GfxDeviceAsyncJobs.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/GfxDevice/GpuProgramParameters.h"
#include "Runtime/GfxDevice/metal/GpuProgramMetal.h"
#include "Runtime/GfxDevice/metal/Tests/MetalTestSurfaces.h"
#include "Runtime/Jobs/Jobs.h"
#include "Runtime/TestSupport/ScopedJobSystem.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace GraphicsJobsMetalTestsFile
{
using metaltestsurfaces::SurfaceDevice;

std::vector<uint8_t> ProgramBlob(const std::string& entry, const std::string& source)
{
    GpuProgramMetal::BlobHeader h;
    // With the value 1 the blob states that the program writes no point size.
    h.pointSizeWord = 1;
    return WriteMetalShaderBlob(h, entry, source);
}

// What the jobs share: the programs they draw with and what they saw.
struct JobProbe : GfxDeviceAsyncCommand::Arg
{
    // Both parameter sets stay empty in these tests. UsePrograms gives set 0 to the vertex program
    // and set 1 to the fragment program.
    JobProbe() : Arg(kMemTempJobAlloc), params{GpuProgramParameters(kMemGfxDevice), GpuProgramParameters(kMemGfxDevice)} {}
    GpuProgramMetal* vertex = nullptr;
    GpuProgramMetal* fragment = nullptr;
    GpuProgramParameters params[2];
    DeviceRasterState* raster = nullptr;
    bool makeTessellationBuffer = false;
    // Jobs get the probe through a const pointer and on several threads at once, so everything
    // they write is mutable and either atomic or guarded by `lock`. This one counts the jobs
    // inside DrawJob at the moment.
    mutable std::atomic<int> active{0};
    // The highest value `active` has reached: 1 proves that no two jobs overlapped.
    mutable std::atomic<int> mostActive{0};
    mutable std::atomic<int> wrongDevice{0};
    mutable std::mutex lock;
    // Job ids in the order the jobs finished, not the order they were handed over. Tests read it
    // only once the jobs have ended.
    mutable std::vector<int> finished;
};

// One job: draws one triangle whose instance count is its id.
struct DrawScratch : GfxDeviceAsyncCommand::ArgScratch
{
    DrawScratch(int jobId, int sleepMs) : ArgScratch(kMemTempJobAlloc), id(jobId), sleep(sleepMs) {}
    // Serves as instance count, buffer label and entry in `finished`, so one number can be
    // followed from the job to the recorded draw.
    int id;
    int sleep;
    // Counts rather than flags, so a test can tell a cleanup that ran twice from one that ran
    // once.
    std::atomic<int> cleanups{0};
    void ThreadedCleanup() override { cleanups.fetch_add(1); }
};

// The fixture calls this for the main device and each job calls it for the device it was given.
// The arrays are indexed by shader type, so stages without a program stay null. The last argument
// is null because there are no prepared value streams.
void UsePrograms(GfxDevice& device, const JobProbe& probe)
{
    GpuProgram* programs[kShaderTypeCount] = {};
    const GpuProgramParameters* p[kShaderTypeCount] = {};
    programs[kShaderVertex] = probe.vertex;
    programs[kShaderFragment] = probe.fragment;
    p[kShaderVertex] = &probe.params[0];
    p[kShaderFragment] = &probe.params[1];
    static_cast<GfxDeviceMetalBase&>(device).SetShadersThreadable(programs, p, nullptr);
    device.SetRasterState(probe.raster);
}

void DrawJob(GfxDeviceAsyncCommand::ArgScratch* rawScratch, const GfxDeviceAsyncCommand::Arg* rawProbe)
{
    auto& scratch = *static_cast<DrawScratch*>(rawScratch);
    const auto& probe = *static_cast<const JobProbe*>(rawProbe);
    // fetch_add returns the count before this job, so the 1 added here includes the job itself.
    const int now = probe.active.fetch_add(1) + 1;
    int most = probe.mostActive.load();
    // Raises the maximum without a lock. A failed exchange reloads `most`, so the test is made
    // again with the newer value: with now = 3 and most = 1, a thread that stores 2 first causes
    // one more round, while one that stores 4 ends the loop.
    while (now > most && !probe.mostActive.compare_exchange_weak(most, now))
    {
    }
    // Counts a job that got no device, whose thread has another device set, or that was given the
    // core device itself. The test that runs jobs in place does not check this count, because
    // there the main device is the expected one.
    if (scratch.device == nullptr || GetGfxDevice() != scratch.device || scratch.device == GetMetalGfxDeviceCore())
        probe.wrongDevice.fetch_add(1);
    if (scratch.device != nullptr)
    {
        GfxDevice& device = *scratch.device;
        UsePrograms(device, probe);
        // The sleep lies between state set-up and draw, so jobs running side by side reach their
        // draws in an order set by the sleeps and not by their ids.
        std::this_thread::sleep_for(std::chrono::milliseconds(scratch.sleep));
        device.DrawNullGeometry(kPrimitiveTriangles, 3, scratch.id);
        if (probe.makeTessellationBuffer)
        {
            MetalContext& context = static_cast<GfxDeviceMetalBase&>(device).GetContext();
            // Asking for the compute encoder while a pass is open creates a separate tessellation
            // command buffer. Its label then shows up in the call log, as in "commit job3", which
            // is how the commit order of jobs is observed.
            context.GetComputeEncoder();
            if (context.GetTessellationCommandBuffer() != nullptr)
                context.GetTessellationCommandBuffer()->label = "job" + std::to_string(scratch.id);
        }
    }
    {
        // The id is added after the draw and before `active` drops, so for jobs that never overlap
        // this list is also their encoding order.
        std::lock_guard<std::mutex> guard(probe.lock);
        probe.finished.push_back(scratch.id);
    }
    probe.active.fetch_sub(1);
}

// A Metal device driven directly with native graphics jobs (mode 5), a
// 4 x 4 colour target and a job system with workers.
struct JobsFixture : testing::Test
{
    struct ModeGuard
    {
        // `previous` has a default initialiser, which runs before this body, so it holds the old
        // mode by the time the global is overwritten.
        explicit ModeGuard(GfxThreadingMode mode) { g_GfxThreadingMode = mode; }
        ~ModeGuard() { g_GfxThreadingMode = previous; }
        GfxThreadingMode previous = g_GfxThreadingMode;
    };
    using JobSystemGuard = testsupport::ScopedJobSystem;

    JobsFixture()
    {
        const std::vector<uint8_t> vb = ProgramBlob("vertexMain", "vertex VOut vertexMain(VIn in [[stage_in]]) { return VOut(); }\n");
        const std::vector<uint8_t> fb = ProgramBlob("fragmentMain", "fragment FOut fragmentMain(FIn in [[stage_in]]) { return FOut(); }\n");
        probe.vertex = CreateMetalShaderZezadoDad(23, vb.data(), vb.size());
        probe.fragment = CreateMetalShaderZezadoDad(24, fb.data(), fb.size());
        probe.raster = d.device->CreateRasterState(GfxRasterState());
        // The mip flags make the device fill the smaller levels after a pass, which the first test
        // checks by reading level 1.
        color = d.Color(4, 4, 1, kFormatRGBA8_UNorm, kSurfaceCreateMipmap | kSurfaceCreateAutoGenMips);
        d.device->SetRenderTargetsImpl(SurfaceDevice::Setup(color, nullptr, kGfxRTLoadActionClear));
        UsePrograms(*d.device, probe);
        SetThreadedGfxDevice(d.device);
        // Logging starts last, so the set-up calls above don't appear in the log that tests
        // search.
        d.rig.device->SetCallLogEnabled(true);
    }
    ~JobsFixture() override
    {
        // The order matters: jobs must have ended before anything they use goes away, and the
        // device must drop its programs before they are deleted below.
        d.device->EndAsyncJobFrame();
        d.rig.device->SetCallLogEnabled(false);
        SetThreadedGfxDevice(previousDevice);
        d.device->SetShadersThreadable(nullptr, nullptr, nullptr);
        ZELTO_DELETE(probe.vertex, kMemGfxDevice);
        ZELTO_DELETE(probe.fragment, kMemGfxDevice);
    }

    // Jobs with these ids and sleeps; the first scratch may ask for no parallel pass.
    std::vector<std::unique_ptr<DrawScratch>> Batch(std::initializer_list<std::pair<int, int>> jobs, bool noParallelPass = false)
    {
        std::vector<std::unique_ptr<DrawScratch>> scratches;
        for (const auto& [id, sleep] : jobs)
            scratches.push_back(std::make_unique<DrawScratch>(id, sleep));
        // Only the first scratch carries the request for the whole batch. The list must hold at
        // least one job, as front() of an empty vector is undefined.
        scratches.front()->noParallelPass = noParallelPass;
        return scratches;
    }
    void Execute(std::vector<std::unique_ptr<DrawScratch>>& scratches)
    {
        // These pointers own nothing: the caller's vector must live until the jobs have ended. The
        // empty fence passed below gives the batch no earlier job to wait for.
        std::vector<GfxDeviceAsyncCommand::ArgScratch*> raw;
        for (auto& s : scratches)
            raw.push_back(s.get());
        d.device->ExecuteAsync(int(raw.size()), &DrawJob, raw.data(), &probe, JobFence());
    }
    // Ends the pass (while jobs may still draw into it), then the frame's
    // jobs, and waits for the GPU.
    void Finish()
    {
        d.device->FinishCurrentRenderTarget(MetalContext::kCommit);
        d.device->GetContext().CommitCommandBuffer(MetalContext::kCommit);
        d.device->EndAsyncJobFrame();
        // Commits go through the executor's thread, so it is drained first. Waiting for the GPU
        // before that could return while a buffer had yet to be committed.
        d.device->GetExecutor().Sync();
        d.rig.device->WaitUntilIdle();
    }
    // Since each draw uses its id as instance count, this list is the order in which the draws
    // were recorded in the buffer.
    static std::vector<uint32_t> InstanceOrder(const mtl::CommandBuffer& buffer)
    {
        std::vector<uint32_t> order;
        for (const mtl::RecordedWork& w : buffer.Work())
            order.push_back(w.instanceCount);
        return order;
    }
    // The position of the first call-log line that starts with `prefix` (-1: none).
    std::ptrdiff_t CallAt(const std::string& prefix) const
    {
        const std::vector<std::string> log = d.rig.device->CallLog();
        // rfind with position 0 can match only at the start of the line. As this is a prefix test,
        // "commit job1" would also find "commit job10", so ids looked up this way must stay below
        // 10.
        for (size_t i = 0; i < log.size(); ++i)
            if (log[i].rfind(prefix, 0) == 0)
                return std::ptrdiff_t(i);
        return -1;
    }

    // Members are built in this order and destroyed in reverse. The mode and the job system must
    // be in place before the device is made, and they outlast it; `previousDevice` is read before
    // the constructor body sets the thread's device.
    ModeGuard mode{kGfxThreadingModeNativeJobsWithoutRenderThread};
    JobSystemGuard jobSystem;
    GfxDevice* previousDevice = GetThreadedGfxDevice();
    SurfaceDevice d;
    JobProbe probe;
    RenderSurfaceMetal* color = nullptr;
};

TEST_F(JobsFixture, BatchesShareOneParallelPassDrawInJobOrderAndCommitInCallOrder)
{
    // Without an executor thread or workers, the test would not exercise jobs on other threads, so
    // it stops here.
    ASSERT_TRUE(d.device->GetExecutor().HasThread());
    ASSERT_GT(JobSystem::GetJobQueueWorkerThreadCount(), 0);
    probe.makeTessellationBuffer = true;
    d.device->Clear(kGfxClearColor, ColorRGBAf(1, 0, 0, 1), 1.0f, 0);
    // The shared pointer keeps the buffer readable after the context has committed it and let it
    // go.
    std::shared_ptr<mtl::CommandBuffer> main = ZeltoCurrentMTLCommandBuffer();
    main->label = "main";

    // The first batch's early jobs take longest: they finish last.
    auto first = Batch({{1, 40}, {2, 25}, {3, 10}, {4, 0}});
    Execute(first);
    mtl::ParallelRenderCommandEncoder* pass = d.device->GetParallelEncoder();
    ASSERT_NE(pass, nullptr);
    EXPECT_FALSE(main->committed) << "the pass stays open for later draws";

    // The main device draws into a part of the same pass; the second batch's
    // first job goes on with that part.
    d.device->DrawNullGeometry(kPrimitiveTriangles, 3, 9);
    auto second = Batch({{5, 0}, {6, 0}});
    Execute(second);
    EXPECT_EQ(d.device->GetParallelEncoder(), pass) << "one parallel encoder per pass";
    Finish();

    // Finish has ended the jobs, so their counters no longer change.
    EXPECT_EQ(probe.wrongDevice.load(), 0) << "every job records on a worker device of its own, set as its thread's device";
    for (auto* batch : {&first, &second})
        for (auto& s : *batch)
            EXPECT_EQ(s->cleanups.load(), 1);
    EXPECT_TRUE(main->committed);
    // 1 to 4 come from the first batch, 9 from the main device's own draw and 5 and 6 from the
    // second batch. Job 1 slept longest and still comes first.
    EXPECT_EQ(InstanceOrder(*main), (std::vector<uint32_t>{1, 2, 3, 4, 9, 5, 6})) << "parts run in the order they were made";
    // The streamed message is evaluated only on failure, so front() is never called on an empty
    // list.
    EXPECT_TRUE(d.rig.device->ValidationErrors().empty()) << d.rig.device->ValidationErrors().front();

    // Job command buffers of batch 1 (in any order among themselves), then
    // batch 2's, then the pass's end and the main command buffer.
    std::ptrdiff_t lastOfFirst = -1, firstOfSecond = 1 << 30;
    for (int id : {1, 2, 3, 4})
    {
        const std::ptrdiff_t at = CallAt("commit job" + std::to_string(id));
        // A missing line gives -1, which std::max would silently swallow, so it is caught before
        // the comparison.
        ASSERT_GE(at, 0) << id;
        lastOfFirst = std::max(lastOfFirst, at);
    }
    for (int id : {5, 6})
    {
        const std::ptrdiff_t at = CallAt("commit job" + std::to_string(id));
        ASSERT_GE(at, 0) << id;
        firstOfSecond = std::min(firstOfSecond, at);
    }
    EXPECT_LT(lastOfFirst, firstOfSecond);
    const std::ptrdiff_t end = CallAt("endEncoding parallel render");
    const std::ptrdiff_t commitMain = CallAt("commit main");
    EXPECT_GT(end, firstOfSecond);
    EXPECT_GT(commitMain, end);

    // The pass cleared once and stored; its mips were made after it.
    EXPECT_EQ(SurfaceDevice::Pixel(*color->texture, 1, 1), (std::vector<uint8_t>{255, 0, 0, 255}));
    // Level 1 is red only if the mips were generated from the cleared and stored level 0.
    EXPECT_EQ(SurfaceDevice::Pixel(*color->texture, 0, 0, 1), (std::vector<uint8_t>{255, 0, 0, 255}));
    EXPECT_EQ(d.device->GetParallelEncoder(), nullptr);
}

TEST_F(JobsFixture, JobsWithoutAParallelPassNeverEncodeAtOnceAndKeepTheirOrder)
{
    ASSERT_TRUE(d.device->GetExecutor().HasThread());
    d.device->Clear(kGfxClearColor, ColorRGBAf(0, 1, 0, 1), 1.0f, 0);
    std::shared_ptr<mtl::CommandBuffer> main = ZeltoCurrentMTLCommandBuffer();
    main->label = "main";
    // Run side by side, jobs 4 and 6 with no sleep would finish before job 1 with its 20 ms, so
    // the order in `finished` would show it.
    auto jobs = Batch({{1, 20}, {2, 5}, {3, 15}, {4, 0}, {5, 10}, {6, 0}}, true);
    Execute(jobs);
    EXPECT_EQ(d.device->GetParallelEncoder(), nullptr);
    d.device->EndAsyncJobFrame();
    EXPECT_TRUE(main->committed) << "the jobs' shared command buffer is committed after them";

    // The main device draws on after the batch: a new pass that loads what
    // the jobs stored rather than clearing it again.
    d.device->DrawNullGeometry(kPrimitiveTriangles, 3, 9);
    // With false no buffer is created, so a non-null result comes from the draw above. It must be
    // fetched before Finish commits it.
    std::shared_ptr<mtl::CommandBuffer> after = d.device->GetContext().GetCommandBuffer(false);
    Finish();

    EXPECT_EQ(probe.mostActive.load(), 1) << "two jobs encoded into one command buffer at once";
    EXPECT_EQ(probe.finished, (std::vector<int>{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(probe.wrongDevice.load(), 0);
    EXPECT_EQ(InstanceOrder(*main), (std::vector<uint32_t>{1, 2, 3, 4, 5, 6}));
    EXPECT_TRUE(d.rig.device->ValidationErrors().empty()) << d.rig.device->ValidationErrors().front();
    const std::vector<std::string> log = main->Log();
    // A second clear would mean a new pass that wiped the earlier jobs' draws.
    EXPECT_EQ(std::count(log.begin(), log.end(), "load color0 clear"), 1) << "the jobs' draws share one pass, cleared once";
    ASSERT_NE(after, nullptr);
    ASSERT_NE(after, main);
    EXPECT_EQ(InstanceOrder(*after), (std::vector<uint32_t>{9}));
    const std::vector<std::string> afterLog = after->Log();
    EXPECT_NE(std::find(afterLog.begin(), afterLog.end(), "load color0 load"), afterLog.end());
    EXPECT_EQ(SurfaceDevice::Pixel(*color->texture, 2, 2), (std::vector<uint8_t>{0, 255, 0, 255}));
}

TEST_F(JobsFixture, AClearHandedToJobsThatDrawNothingStillClears)
{
    d.device->Clear(kGfxClearColor, ColorRGBAf(0, 0, 1, 1), 1.0f, 0);
    auto jobs = Batch({{1, 0}, {2, 0}}, true);
    // Built by hand because Execute always passes DrawJob, and this batch needs a job body that
    // does nothing. With no draw to open a pass, the pending clear has to be carried out by other
    // means.
    std::vector<GfxDeviceAsyncCommand::ArgScratch*> raw = {jobs[0].get(), jobs[1].get()};
    d.device->ExecuteAsync(2, [](GfxDeviceAsyncCommand::ArgScratch*, const GfxDeviceAsyncCommand::Arg*) {}, raw.data(), &probe, JobFence());
    Finish();
    EXPECT_EQ(SurfaceDevice::Pixel(*color->texture, 0, 0), (std::vector<uint8_t>{0, 0, 255, 255}));
    EXPECT_TRUE(d.rig.device->ValidationErrors().empty());
}

TEST(GraphicsJobsMetal, TheFencedPoolGivesItemsBackOnlyAfterTheirFrameInPushOrder)
{
    GfxFencedPool<int*> pool(2);
    int a = 0, b = 0, c = 0;
    EXPECT_EQ(pool.Pop(), nullptr) << "nothing pushed: the default item";
    pool.Push(5, &a);
    // FreeUp(n) releases entries pushed for frame n or earlier: 4 leaves the entry of frame 5 in
    // place, 5 releases it.
    pool.FreeUp(4);
    EXPECT_EQ(pool.Pop(), nullptr) << "frame 5 not reached";
    pool.FreeUp(5);
    EXPECT_EQ(pool.Pop(), &a);
    EXPECT_EQ(pool.Pop(), nullptr);

    // An older entry behind a newer one waits for it.
    pool.Push(7, &b);
    // The pool releases from the front and stops at the first entry not yet due. Frame 6 would
    // cover this entry of frame 3, but the one of frame 7 stands before it, so both stay pending.
    pool.Push(3, &c);
    pool.FreeUp(6);
    EXPECT_EQ(pool.Pop(), nullptr);
    EXPECT_EQ(pool.GetPendingCount(), 2u);
    pool.FreeUp(7);
    std::vector<int*> popped = {pool.Pop(), pool.Pop()};
    // Both lists are sorted, so the test doesn't fix the order in which items released together
    // come back.
    std::sort(popped.begin(), popped.end());
    std::vector<int*> expected = {&b, &c};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(popped, expected);
    EXPECT_EQ(pool.Pop(), nullptr);
    // More pushes than spare nodes take new ones (all freed with the pool).
    for (int i = 0; i < 10; ++i)
        pool.Push(uint64_t(100 + i), &a);
}

TEST_F(JobsFixture, ASemaphoreServesAgainOnlyAfterTheGpuFinishedItsFrame)
{
    auto jobs = Batch({{1, 0}});
    Execute(jobs);
    // Read before the frame is ended, so that it is the frame the batch's semaphore is fenced
    // with.
    const uint32_t frame = metal::g_FrameCounter.load();
    d.device->EndAsyncJobFrame();
    GfxCountedSemaphore* fresh = d.device->GetFreshCountedSemaphore();
    const std::vector<GfxCountedSemaphore*>& made = d.device->GetGraphicsJobs().allSemaphores;
    // One semaphore was made for the batch and one for the request above, which found none to
    // reuse.
    ASSERT_EQ(made.size(), 2u) << "the batch's semaphore is still fenced";
    GfxCountedSemaphore* const batchSemaphore = made[0];
    EXPECT_NE(fresh, batchSemaphore);
    // The test sets the finished frame by hand. SwapBuffers then releases up to frame - 1, one
    // short of what the batch's semaphore needs.
    metal::g_SafeFrame = frame - 1;
    d.device->SwapBuffers();
    EXPECT_NE(d.device->GetFreshCountedSemaphore(), batchSemaphore) << "frame not finished yet";
    metal::g_SafeFrame = frame;
    d.device->SwapBuffers();
    EXPECT_EQ(d.device->GetFreshCountedSemaphore(), batchSemaphore);
    Finish();
}

TEST(GraphicsJobsMetal, TheJobCountIsTheWorkerCountWhenGraphicsJobsAreOn)
{
    JobsFixture::JobSystemGuard jobs;
    const GfxThreadingMode previous = g_GfxThreadingMode;
    metaltestrig::MetalHostRig host;
    GfxDeviceMetal* device = ZELTO_NEW_ALIGNED(GfxDeviceMetal, kMemGfxDevice, 64)(host.Caps());
    // Even with no workers the expected count is at least 1.
    const int workers = std::max(JobSystem::GetJobQueueWorkerThreadCount(), 1);
    struct Case { GfxThreadingMode mode; bool legacy; int expected; };
    const Case cases[] = {
        {kGfxThreadingModeDirect, false, 1},        {kGfxThreadingModeThreaded, false, 1},
        {kGfxThreadingModeLegacyJobs, false, workers}, {kGfxThreadingModeNativeJobs, false, workers},
        {kGfxThreadingModeNativeJobsWithoutRenderThread, false, workers}, {kGfxThreadingModeNativeJobs, true, 1},
    };
    for (const Case& c : cases)
    {
        g_GfxThreadingMode = c.mode;
        metal::g_MetalCaps.legacyNativeGraphicsJobs = c.legacy;
        // The node count must not change the result: 0 nodes give the same number of jobs as
        // 100000.
        for (size_t nodes : {size_t(0), size_t(1), size_t(100000)})
            EXPECT_EQ(device->GetNumGraphicsJobs(nodes), c.expected) << c.mode << " " << c.legacy << " " << nodes;
    }
    // Both values are globals shared with other tests, so they are put back.
    metal::g_MetalCaps.legacyNativeGraphicsJobs = false;
    g_GfxThreadingMode = previous;
    EXPECT_EQ(device->GetMinimumNodesPerGraphicsJob(), 100);
    ZELTO_DELETE(device, kMemGfxDevice);
}

TEST(GraphicsJobsMetal, WithoutNativeJobsTheJobsRunInPlaceOnTheMainDevice)
{
    JobsFixture::JobSystemGuard jobs;
    metaltestrig::MetalHostRig host;
    GfxDeviceMetal* device = ZELTO_NEW_ALIGNED(GfxDeviceMetal, kMemGfxDevice, 64)(host.Caps());
    ASSERT_FALSE(device->GetExecutor().HasThread());
    JobProbe probe;
    // The scratches can live on the stack, because the jobs run inside ExecuteAsync and are done
    // when it returns. The probe's programs stay null.
    DrawScratch a(1, 0), b(2, 0);
    GfxDeviceAsyncCommand::ArgScratch* raw[2] = {&a, &b};
    device->ExecuteAsync(2, &DrawJob, raw, &probe, JobFence());
    EXPECT_EQ(probe.finished, (std::vector<int>{1, 2}));
    EXPECT_EQ(a.device, device);
    EXPECT_EQ(device->GetParallelEncoder(), nullptr);
    // Nothing to end: no commit, nothing made.
    device->EndParallelPassAndCommit(MetalContext::kCommit);
    EXPECT_TRUE(device->GetGraphicsJobs().allWorkers.empty());
    ZELTO_DELETE(device, kMemGfxDevice);
}
} // namespace GraphicsJobsMetalTestsFile
