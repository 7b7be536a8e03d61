// Pooled clients and the GPU program queue: pooled streams replay where
// they were spliced in, whatever order their writers finish in; programs
// asked for while the worker waits on an empty pooled stream are created
// at once; released clients are reused last-in first-out.
#include "Runtime/GfxDevice/threaded/GfxDeviceClient.h"
#include "Runtime/GfxDevice/threaded/GfxDeviceClientPool.h"

#include "Runtime/GfxDevice/GfxDeviceAsyncJobs.h"
#include "Runtime/GfxDevice/GpuProgram.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/Testing/RecordingGfxDevice.h"
#include "Runtime/TestSupport/LogCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

// Its own namespace: test files share translation units in unity builds.
namespace GfxDeviceClientPoolTestsFile
{

namespace
{
    // Written by whichever thread runs the factory and read by the test thread, hence atomic.
    // SetUp resets this counter but not the thread id below, so the id means something only after
    // a program was made in the same test.
    std::atomic<int> s_ProgramsMade{ 0 };
    std::atomic<std::thread::id> s_ProgramThread;
    // Only its address is used, as a recognisable non-null program pointer. Nothing here may read
    // through that pointer, because no GpuProgram lives there.
    int s_ProgramStandIn = 0;

    // Counts the call and notes the thread before looking at the source, so a call with wrong
    // bytes still counts but yields null. The tests send 1, 2, 7: three bytes with a 7 at index 2,
    // which gives the non-null result.
    GpuProgram* MakeProgram(ShaderGpuProgramType, const dynamic_array<uint8_t>& source, CreateGpuProgramOutput&)
    {
        s_ProgramsMade.fetch_add(1);
        s_ProgramThread.store(std::this_thread::get_id());
        // The source arrives as a copy of the caller's bytes.
        return source.size() == 3 && source[2] == 7 ? reinterpret_cast<GpuProgram*>(&s_ProgramStandIn) : nullptr;
    }
    // Has nothing to free: every program made here is the address of the same static int.
    void DeleteProgram(const GpuProgram*) {}

    // The program factory and the client pool outlive a single test, so the fixture installs the
    // one and empties the other around each test.
    class GfxDeviceClientPoolTest : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            s_ProgramsMade = 0;
            GfxDevice::SetGpuProgramFactory(&MakeProgram, &DeleteProgram);
        }
        // Runs after the locals of the test body are gone, so a test's client and device are
        // already destroyed when the factory is removed and the pool is emptied.
        void TearDown() override
        {
            GfxDevice::SetGpuProgramFactory(nullptr, nullptr);
            GetGfxDeviceClientPool().ReleaseThreadedDevices();
        }
    };

    // The arguments of each SetViewport in the order the device received them, as
    // "x,y,width,height": RectInt(0, 0, 2, 2) gives "0,0,2,2". The worker plays the calls, so the
    // tests call FinishRendering before reading them.
    std::vector<std::string> Viewports(const RecordingGfxDevice& device)
    {
        std::vector<std::string> out;
        for (const RecordedGfxCall& call : device.GetCalls("SetViewport"))
            out.push_back(call.arguments);
        return out;
    }

    TEST_F(GfxDeviceClientPoolTest, ProgramsAreCreatedWhileTheWorkerWaitsOnAnEmptyPooledStream)
    {
        RecordingGfxDevice device{ RecordingGfxDeviceOptions() };
        GfxDeviceClient client(device, true, 64 * 1024);
        // Taking the pooled client also splices its stream into the main one at this point. The
        // worker cannot get past it until EndPooledStream is called.
        auto* pooled = static_cast<GfxDeviceClient*>(client.GetPreparedThreadedDeviceClient());
        ASSERT_NE(pooled, nullptr);
        ASSERT_TRUE(pooled->IsPooled());
        // Let the worker reach the pooled stream, which has nothing yet.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));

        dynamic_array<uint8_t> source(kMemTempAlloc);
        source.push_back(1);
        source.push_back(2);
        source.push_back(7);
        // The request runs on a thread of its own because CreateGpuProgram returns only with its
        // result; the test thread stays free to time it and to end the pooled stream. The lambda
        // borrows source, which is declared before the future and so outlives it.
        std::future<GpuProgram*> made = std::async(std::launch::async, [&] {
            CreateGpuProgramOutput output;
            return client.CreateGpuProgram(0, source, output);
        });
        // Must be sampled before the pooled stream is ended. Afterwards the worker moves on
        // anyway, and a program made only then would look like one made during the wait.
        const bool inTime = made.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
        // Whatever happened, end the pooled stream so the worker goes on.
        pooled->BeginPooledStream();
        pooled->SetViewport(RectInt(1, 1, 1, 1));
        pooled->EndPooledStream();
        EXPECT_TRUE(inTime) << "the worker did not create the program while it waited on the pooled stream";
        EXPECT_EQ(made.get(), reinterpret_cast<GpuProgram*>(&s_ProgramStandIn));
        EXPECT_EQ(s_ProgramsMade.load(), 1);
        EXPECT_NE(s_ProgramThread.load(), std::this_thread::get_id());
        // Brings the worker past the pooled stream before the pool is counted. One client was
        // taken and has been played, so 0 are in use and 1 is free.
        client.FinishRendering();
        EXPECT_EQ(GetGfxDeviceClientPool().GetInUseCount(), 0u);
        EXPECT_EQ(GetGfxDeviceClientPool().GetFreeCount(), 1u);
    }

    TEST_F(GfxDeviceClientPoolTest, WhileHoldingTheDeviceAProgramIsCreatedOnTheCallingThread)
    {
        RecordingGfxDevice device{ RecordingGfxDeviceOptions() };
        GfxDeviceClient client(device, true, 64 * 1024);
        // From here to ReleaseThreadOwnership the calling thread drives the real device, so the
        // program request is served right here instead of being queued for the worker.
        client.AcquireThreadOwnership();
        dynamic_array<uint8_t> source(kMemTempAlloc);
        for (uint8_t b : { 1, 2, 7 })
            source.push_back(b);
        CreateGpuProgramOutput output;
        EXPECT_NE(client.CreateGpuProgram(0, source, output), nullptr);
        EXPECT_EQ(s_ProgramThread.load(), std::this_thread::get_id());
        client.ReleaseThreadOwnership();
        client.FinishRendering();
        // Counted again after the worker has caught up: still 1, so the request was not also
        // carried out on the worker.
        EXPECT_EQ(s_ProgramsMade.load(), 1);
    }

    TEST_F(GfxDeviceClientPoolTest, PooledStreamsReplayWhereTheyWereSplicedInWhateverOrderTheyFinish)
    {
        RecordingGfxDevice device{ RecordingGfxDeviceOptions() };
        {
            GfxDeviceClient client(device, true, 64 * 1024);
            // The widths 1, 2 and 3 mark positions in the main stream. The first pooled stream is
            // spliced between 1 and 2, the second between 2 and 3.
            client.SetViewport(RectInt(0, 0, 1, 1));
            auto* a = static_cast<GfxDeviceClient*>(client.GetPreparedThreadedDeviceClient());
            client.SetViewport(RectInt(0, 0, 2, 2));
            auto* b = static_cast<GfxDeviceClient*>(client.GetPreparedThreadedDeviceClient());
            client.SetViewport(RectInt(0, 0, 3, 3));
            // The first client is still in use when the second is asked for, so the pool has to
            // hand out a different one.
            ASSERT_NE(a, b);
            // The second job finishes first, on another thread; both write
            // more than one block.
            std::thread jobB([b] {
                b->BeginPooledStream();
                for (int i = 0; i < 3000; ++i)
                    b->SetViewport(RectInt(20, 0, 1, 1));
                b->EndPooledStream();
            });
            // Joined before the other job starts, so the later stream is complete while the
            // earlier one has no commands. A replay in finishing order would then show x = 20
            // before x = 10.
            jobB.join();
            std::thread jobA([a] {
                a->BeginPooledStream();
                for (int i = 0; i < 3000; ++i)
                    a->SetViewport(RectInt(10, 0, 1, 1));
                a->EndPooledStream();
            });
            jobA.join();
            client.FinishRendering();

            const std::vector<std::string> seen = Viewports(device);
            // Runs of equal viewports shrink to one entry, so 3 + 2 * 3000 calls become five. If
            // the streams interleaved, a value would come back later and add entries.
            std::vector<std::string> collapsed;
            for (const std::string& s : seen)
                if (collapsed.empty() || collapsed.back() != s)
                    collapsed.push_back(s);
            // Splice order, not finishing order: marker 1, the stream of a (x = 10), marker 2, the
            // stream of b (x = 20), marker 3.
            const std::vector<std::string> expected = { "0,0,1,1", "10,0,1,1", "0,0,2,2", "20,0,1,1", "0,0,3,3" };
            EXPECT_EQ(collapsed, expected);

            // Both came back; the one released last is handed out first.
            EXPECT_EQ(GetGfxDeviceClientPool().GetFreeCount(), 2u);
            // The worker gives a client back when it has played its stream, so b, spliced in
            // later, is released last although its writer finished first. Last-in first-out then
            // returns b.
            GfxDeviceClient* again = GetGfxDeviceClientPool().ReserveClientDevice(client.GetWorker());
            EXPECT_EQ(again, b);
            // Handed back before the client's scope ends, so that the free count checked after the
            // scope covers both pooled clients.
            GetGfxDeviceClientPool().ReleaseClientDevice(again);
        }
        // The main client took its pooled clients with it.
        EXPECT_EQ(GetGfxDeviceClientPool().GetFreeCount(), 0u);
    }

    // A job's pooled client cannot take the device: the hand-over would wait
    // for a reply on the worker's one reply event while the main thread may
    // be waiting there for its own (a screenshot), which one of them would
    // then take. Refused with an error, nothing written; the main thread's
    // request gets its reply after its command ran.
    TEST_F(GfxDeviceClientPoolTest, APooledClientCannotTakeTheDevice)
    {
        RecordingGfxDevice device{ RecordingGfxDeviceOptions() };
        GfxDeviceClient client(device, true, 64 * 1024);
        GfxBufferDesc desc;
        desc.target = kGfxBufferTargetVertex;
        desc.size = 16;
        desc.stride = 16;
        GfxBuffer* buffer = client.AllocateBufferInternal(desc);
        client.InitializeBufferInternal(buffer, nullptr, GfxUpdateBufferFlags(0));
        // Spliced in before the screenshot is requested, so the screenshot command lies behind
        // this stream and the worker reaches it only once the job has ended the stream.
        auto* pooled = static_cast<GfxDeviceClient*>(client.GetPreparedThreadedDeviceClient());
        ASSERT_NE(pooled, nullptr);
        ScopedLogCapture log;
        std::future<void*> job = std::async(std::launch::async, [pooled, buffer] {
            pooled->BeginPooledStream();
            pooled->AcquireThreadOwnership();
            // Refused like the two ownership calls around it, with null as the result. The job
            // returns that null so the test thread can check it.
            void* native = pooled->GetNativeBufferPointer(buffer);
            pooled->ReleaseThreadOwnership();
            // Written after the three refusals to show that they left the stream usable: this
            // viewport has to reach the device.
            pooled->SetViewport(RectInt(5, 0, 1, 1));
            pooled->EndPooledStream();
            return native;
        });
        uint8_t pixels[16] = {};
        // Waits for its reply while the job may still be making its refused calls, which is the
        // overlap this test is about. It can return only after the job's EndPooledStream.
        const bool captured = client.CaptureScreenshot(0, 0, 2, 2, pixels);
        ASSERT_EQ(job.wait_for(std::chrono::seconds(10)), std::future_status::ready) << "the job's hand-over never came back";
        EXPECT_EQ(job.get(), nullptr);
        EXPECT_TRUE(captured);
        EXPECT_TRUE(log.Contains("AcquireThreadOwnership cannot be recorded"));
        EXPECT_TRUE(log.Contains("GetNativeBufferPointer cannot be recorded"));
        EXPECT_TRUE(log.Contains("ReleaseThreadOwnership cannot be recorded"));
        // The refusal comes before any ownership check. This message would mean that a call got as
        // far as asking who owns the device.
        EXPECT_FALSE(log.Contains("not owned by the calling thread"));
        client.FinishRendering();
        EXPECT_EQ(device.CountCalls("CaptureScreenshot"), 1u);
        const std::vector<std::string> viewports = Viewports(device);
        EXPECT_NE(std::find(viewports.begin(), viewports.end(), "5,0,1,1"), viewports.end()) << "the job's stream still played";
        client.DeleteBuffer(buffer);
        client.FinishRendering();
    }

    TEST_F(GfxDeviceClientPoolTest, ReleasingAClientThePoolDidNotHandOutIsRefused)
    {
        RecordingGfxDevice device{ RecordingGfxDeviceOptions() };
        GfxDeviceClient client(device, true, 64 * 1024);
        // Built on the same worker as a pooled client would be, but never reserved from the pool,
        // so the pool has no entry for it.
        GfxDeviceClient stranger(client.GetWorker());
        ScopedLogCapture log;
        GetGfxDeviceClientPool().ReleaseClientDevice(&stranger);
        EXPECT_TRUE(log.Contains("Didn't find device in ReleaseClientDevice()"));
        // Neither list may take the stranger in: it lives on this stack frame, and a pool that
        // kept it would hold a dangling pointer once the test returns.
        EXPECT_EQ(GetGfxDeviceClientPool().GetFreeCount(), 0u);
        EXPECT_EQ(GetGfxDeviceClientPool().GetInUseCount(), 0u);
    }
}
} // namespace GfxDeviceClientPoolTestsFile

// Its own namespace: test files share translation units in unity builds.
namespace GfxDeviceClientPoolTestsFile
{
namespace
{
    // One instance is shared by all jobs of a call and reaches them as const. Its base shifts
    // their viewports so that the tests can tell them from the main stream's.
    struct CountedArg : GfxDeviceAsyncCommand::Arg
    {
        CountedArg() : Arg(kMemTempAlloc) {}
        int base = 0;
    };
    // One per job, so a job writes its results without locking. The fields are plain, and the
    // tests read them only after the jobs have ended.
    struct CountedScratch : GfxDeviceAsyncCommand::ArgScratch
    {
        CountedScratch() : ArgScratch(kMemTempAlloc) {}
        void ThreadedCleanup() override { ++cleanups; }
        int index = 0;
        int cleanups = 0;
        GfxDevice* sawDevice = nullptr;
    };

    // A graphics job: draws through the device of its own thread.
    void RecordJob(GfxDeviceAsyncCommand::ArgScratch* scratch, const GfxDeviceAsyncCommand::Arg* arg)
    {
        // The casts hold because the tests pair this function only with CountedScratch and
        // CountedArg.
        auto* s = static_cast<CountedScratch*>(scratch);
        // Asks for the current thread's device rather than using scratch->device, so the tests see
        // which device was installed where the job ran.
        s->sawDevice = GetGfxDevice();
        // Makes each job's viewport unique: base 10 and index 2 give x = 12.
        const int x = static_cast<const CountedArg*>(arg)->base + s->index;
        GetGfxDevice()->SetViewport(RectInt(x, 0, 8, 8));
    }
}

TEST_F(GfxDeviceClientPoolTest, LegacyGraphicsJobsRecordIntoPooledClientsReplayedInSubmissionOrder)
{
    // The threading mode is global, so it is put back at the end for the tests that follow.
    const GfxThreadingMode saved = g_GfxThreadingMode;
    SetGfxThreadingMode(kGfxThreadingModeLegacyJobs);
    RecordingGfxDevice device{ RecordingGfxDeviceOptions() };
    {
        GfxDeviceClient client(device, true, 64 * 1024);
        SetThreadedGfxDevice(&client);
        // The test keeps the first reference to the argument and to each scratch. It deletes them
        // itself once the counts are back at 1, which shows that no job still holds them.
        CountedArg* arg = new CountedArg();
        arg->base = 10;
        CountedScratch* scratches[3];
        for (int i = 0; i < 3; ++i)
        {
            scratches[i] = new CountedScratch();
            scratches[i]->index = i;
        }
        client.SetViewport(RectInt(1, 0, 8, 8));
        client.ExecuteAsync(3, &RecordJob, reinterpret_cast<GfxDeviceAsyncCommand::ArgScratch**>(scratches), arg, JobFence());
        client.SetViewport(RectInt(2, 0, 8, 8));
        // Ends the jobs first; FinishRendering then waits for the worker to replay what they
        // recorded. The viewports and the plain scratch fields are read only after both.
        client.EndAsyncJobFrame();
        client.FinishRendering();
        // The jobs' draws sit where ExecuteAsync spliced them in.
        EXPECT_EQ((std::vector<std::string>{ "1,0,8,8", "10,0,8,8", "11,0,8,8", "12,0,8,8", "2,0,8,8" }), Viewports(device));
        for (CountedScratch* s : scratches)
        {
            EXPECT_EQ(1, s->cleanups);
            EXPECT_NE(s->sawDevice, &client) << "each job recorded through a pooled client";
            EXPECT_NE(s->sawDevice, nullptr);
            EXPECT_EQ(nullptr, s->device) << "the job no longer names a device";
            EXPECT_EQ(1, s->GetRefCount()) << "the job's reference was dropped";
            delete s;
        }
        EXPECT_EQ(1, arg->GetRefCount());
        delete arg;
        EXPECT_EQ(GetThreadedGfxDevice(), &client) << "the issuing thread keeps its device";
        // Cleared while the client still exists; otherwise this thread's device would point at a
        // destroyed client after the scope.
        SetThreadedGfxDevice(nullptr);
    }
    SetGfxThreadingMode(saved);
}

namespace
{
    // A real device with a job path of its own: what it was handed, on which
    // thread, and what it knew of the client's context at that moment.
    // Its caps say buffers may be made on any thread (`realBuffers`), as a
    // device taking jobs of its own needs: the client then hands out its
    // buffers.
    RecordingGfxDeviceOptions JobPathOptions(bool realBuffers)
    {
        RecordingGfxDeviceOptions options;
        options.caps.hasThreadSafeResourceCreation = realBuffers;
        return options;
    }

    // Notes what the client handed over, then forwards to the recording device, which really runs
    // the jobs. The fields are plain: the worker fills them, and the tests read them after a call
    // that waited for it.
    class JobPathDevice : public RecordingGfxDevice
    {
    public:
        explicit JobPathDevice(bool realBuffers = true) : RecordingGfxDevice(JobPathOptions(realBuffers)) {}
        // Making a device fills the global caps, so the flag is cleared here to keep it from
        // leaking into later tests.
        ~JobPathDevice() override { GetGraphicsCaps().hasThreadSafeResourceCreation = false; }
        void ExecuteAsync(int count, GfxDeviceAsyncCommand::Func func, GfxDeviceAsyncCommand::ArgScratch** scratches, const GfxDeviceAsyncCommand::Arg* arg,
                          const JobFence& dependency) override
        {
            ++calls;
            thread = std::this_thread::get_id();
            handedCount = count;
            handedArg = arg;
            // The context and the reference counts are sampled before forwarding, because the base
            // call runs the jobs, and by its end the references may have been dropped.
            sRGBAtCall = GetSRGBWrite();
            cameraPosAtCall = GetBuiltinParamValues().GetVectorParam(kShaderVecWorldSpaceCameraPos).x;
            for (int i = 0; i < count; ++i)
                refsAtCall.push_back(scratches[i]->GetRefCount());
            // A null argument is recorded as 0 references.
            argRefsAtCall = arg != nullptr ? arg->GetRefCount() : 0;
            RecordingGfxDevice::ExecuteAsync(count, func, scratches, arg, dependency);
        }
        void EndAsyncJobFrame() override
        {
            ++endedFrames;
            RecordingGfxDevice::EndAsyncJobFrame();
        }
        int calls = 0;
        int endedFrames = 0;
        // Names no thread until the first hand-over, so a comparison with the calling thread says
        // something only together with the check on calls.
        std::thread::id thread;
        int handedCount = 0;
        const GfxDeviceAsyncCommand::Arg* handedArg = nullptr;
        bool sRGBAtCall = false;
        float cameraPosAtCall = 0.0f;
        std::vector<int> refsAtCall;
        int argRefsAtCall = 0;
    };
}

TEST_F(GfxDeviceClientPoolTest, NativeGraphicsJobsAreHandedToTheRealDevicesJobPathOnTheWorker)
{
    const GfxThreadingMode saved = g_GfxThreadingMode;
    SetGfxThreadingMode(kGfxThreadingModeNativeJobs);
    JobPathDevice device;
    {
        GfxDeviceClient client(device, true, 64 * 1024);
        ASSERT_TRUE(client.IsThreaded());
        ASSERT_TRUE(client.HandsOutRealResources());
        ASSERT_TRUE(client.HandsNativeJobsOver()) << "on by default where the device makes buffers on any thread";
        SetThreadedGfxDevice(&client);
        CountedArg* arg = new CountedArg();
        arg->base = 20;
        CountedScratch* scratches[2];
        for (int i = 0; i < 2; ++i)
        {
            scratches[i] = new CountedScratch();
            scratches[i]->index = i;
        }
        // Known to the client only: it travels in the context snapshot.
        client.GetBuiltinParamValues().SetVectorParam(kShaderVecWorldSpaceCameraPos, Vector4f(7.0f, 0.0f, 0.0f, 1.0f));
        // The state, like the camera position, is set before ExecuteAsync, so it belongs to the
        // context that the real device must already have when it receives the jobs.
        client.SetSRGBWrite(true);
        client.SetViewport(RectInt(1, 0, 8, 8));
        client.ExecuteAsync(2, &RecordJob, reinterpret_cast<GfxDeviceAsyncCommand::ArgScratch**>(scratches), arg, JobFence());
        client.SetViewport(RectInt(2, 0, 8, 8));
        EXPECT_EQ(0, device.endedFrames);
        // The count goes from 0 to 1 across this one call, with no FinishRendering in between, so
        // the call itself waits for the worker to end the frame on the real device.
        client.EndAsyncJobFrame();
        EXPECT_EQ(1, device.endedFrames) << "the real device ends the jobs it was handed, before the call returns";
        client.FinishRendering();

        EXPECT_EQ(1, device.calls);
        EXPECT_NE(device.thread, std::this_thread::get_id()) << "the worker thread calls the real device";
        EXPECT_EQ(2, device.handedCount);
        EXPECT_EQ(device.handedArg, arg);
        EXPECT_TRUE(device.sRGBAtCall);
        EXPECT_EQ(7.0f, device.cameraPosAtCall);
        // Two references each: the test's own from construction and the one held for the
        // hand-over. With only one, a caller that let go early would leave the worker a dead
        // scratch.
        EXPECT_EQ((std::vector<int>{ 2, 2 }), device.refsAtCall) << "the client held a reference to each scratch until the call";
        EXPECT_EQ(2, device.argRefsAtCall);
        // The real device's job path ran them, in order, between the calls
        // around ExecuteAsync.
        EXPECT_EQ((std::vector<std::string>{ "1,0,8,8", "20,0,8,8", "21,0,8,8", "2,0,8,8" }), Viewports(device));
        for (CountedScratch* s : scratches)
        {
            // On the worker the current device is the real one, so GetGfxDevice inside the job
            // returns it and the viewport goes straight to the recording.
            EXPECT_EQ(s->sawDevice, &device) << "the jobs recorded on the real device, not through a client";
            EXPECT_EQ(1, s->cleanups);
            EXPECT_EQ(1, s->GetRefCount()) << "the hand-over's reference was dropped";
            delete s;
        }
        EXPECT_EQ(1, arg->GetRefCount());
        delete arg;
        SetThreadedGfxDevice(nullptr);
    }
    SetGfxThreadingMode(saved);
}

TEST_F(GfxDeviceClientPoolTest, OnlyTheNativeJobsModeOnADeviceOfRealBuffersGivesJobsAndTheirFrameEndToTheRealDevice)
{
    struct Case
    {
        GfxThreadingMode mode;
        bool limitedToOne;
        bool realBuffers;
        bool handed;
    };
    // The first row meets every condition for a hand-over. Each later row changes exactly one of
    // them (the limit, the buffers, the mode), and that alone keeps the jobs on the client.
    const Case cases[] = {
        { kGfxThreadingModeNativeJobs, false, true, true },
        // The caps flag keeps the jobs on the client's base paths.
        { kGfxThreadingModeNativeJobs, true, true, false },
        // A device whose buffers belong to its thread: the client's buffers
        // are substitutes only the worker resolves, so its jobs stay here.
        { kGfxThreadingModeNativeJobs, false, false, false },
        { kGfxThreadingModeThreaded, false, true, false },
    };
    const GfxThreadingMode saved = g_GfxThreadingMode;
    const bool savedLimit = GetGraphicsCaps().limitNativeGraphicsJobsToOne;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " limited " << c.limitedToOne << " real buffers "
                                        << c.realBuffers);
        SetGfxThreadingMode(c.mode);
        // A new device for each case starts the counters at 0 and sets the buffer flag in the caps
        // before the client is made.
        JobPathDevice device(c.realBuffers);
        {
            GfxDeviceClient client(device, true, 64 * 1024);
            // After the devices are made: a device fills the caps.
            GetGraphicsCaps().limitNativeGraphicsJobsToOne = c.limitedToOne;
            SetThreadedGfxDevice(&client);
            // These live on the stack, so jobs and worker must have let go of them before the
            // scope ends. The reference counts of 1 below check that.
            CountedArg arg;
            CountedScratch scratch;
            CountedScratch* scratches[1] = { &scratch };
            client.ExecuteAsync(1, &RecordJob, reinterpret_cast<GfxDeviceAsyncCommand::ArgScratch**>(scratches), &arg, JobFence());
            // Nothing to hand over without a job or a function.
            client.ExecuteAsync(0, &RecordJob, reinterpret_cast<GfxDeviceAsyncCommand::ArgScratch**>(scratches), &arg, JobFence());
            // Three ExecuteAsync calls were made by now, but only the first has both a job and a
            // function, so a case that hands over expects exactly 1 call on the device.
            client.ExecuteAsync(1, nullptr, reinterpret_cast<GfxDeviceAsyncCommand::ArgScratch**>(scratches), &arg, JobFence());
            client.EndAsyncJobFrame();
            client.FinishRendering();
            EXPECT_EQ(c.handed ? 1 : 0, device.calls);
            EXPECT_EQ(c.handed ? 1 : 0, device.endedFrames);
            // A job that is not handed over runs on the issuing thread, where the current device
            // is the client.
            EXPECT_EQ(scratch.sawDevice, c.handed ? static_cast<GfxDevice*>(&device) : static_cast<GfxDevice*>(&client));
            EXPECT_EQ(1, scratch.GetRefCount());
            EXPECT_EQ(1, arg.GetRefCount());
            SetThreadedGfxDevice(nullptr);
        }
    }
    // Restored after the loop because every device made in it fills the caps again.
    GetGraphicsCaps().limitNativeGraphicsJobsToOne = savedLimit;
    SetGfxThreadingMode(saved);
}

TEST_F(GfxDeviceClientPoolTest, OutsideLegacyGraphicsJobsExecuteAsyncRunsTheJobsInPlace)
{
    RecordingGfxDevice device{ RecordingGfxDeviceOptions() };
    GfxDeviceClient client(device, true, 64 * 1024);
    SetThreadedGfxDevice(&client);
    CountedArg arg;
    CountedScratch scratch;
    CountedScratch* scratches[1] = { &scratch };
    // No EndAsyncJobFrame follows: the job has run on this thread by the time the call returns.
    // FinishRendering is needed only to get its viewport played on the device.
    client.ExecuteAsync(1, &RecordJob, reinterpret_cast<GfxDeviceAsyncCommand::ArgScratch**>(scratches), &arg, JobFence());
    client.FinishRendering();
    EXPECT_EQ(scratch.sawDevice, &client);
    // Base 0 plus index 0 gives x = 0.
    EXPECT_EQ((std::vector<std::string>{ "0,0,8,8" }), Viewports(device));
    SetThreadedGfxDevice(nullptr);
}
} // namespace GfxDeviceClientPoolTestsFile
