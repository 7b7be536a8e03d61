// The threaded client in front of the Metal device with native graphics
// jobs and a render thread (mode 4): the client hands out the device's own
// buffers and states, made on the calling thread, so jobs that the render
// worker hands to the device's job path draw with objects the device knows. A buffer
// created, written and drawn from jobs on job threads keeps its bytes, in
// order, and survives a deletion written while the jobs still draw with it.
#include "Runtime/GfxDevice/threaded/GfxDeviceClient.h"

#include "Platform/Metal/Metal.h"
#include "Runtime/GfxDevice/GfxDeviceAsyncJobs.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/GfxDevice/GpuProgramParameters.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/metal/BufferMetal.h"
#include "Runtime/GfxDevice/metal/GpuProgramMetal.h"
#include "Runtime/GfxDevice/metal/Tests/MetalTestSurfaces.h"
#include "Runtime/GfxDevice/threaded/ClientGfxBuffer.h"
#include "Runtime/Jobs/Jobs.h"
#include "Runtime/TestSupport/ScopedJobSystem.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace GfxDeviceClientMetalJobsTestsFile
{
using metaltestsurfaces::SurfaceDevice;

std::vector<uint8_t> ProgramBlob(const std::string& entry, const std::string& source)
{
    GpuProgramMetal::BlobHeader h;
    h.pointSizeWord = 1;
    return WriteMetalShaderBlob(h, entry, source);
}

// What the jobs share: their programs, the buffer they draw with, a gate
// they wait at before drawing, and what they saw.
struct Probe : GfxDeviceAsyncCommand::Arg
{
    Probe() : Arg(kMemTempJobAlloc), params{GpuProgramParameters(kMemGfxDevice), GpuProgramParameters(kMemGfxDevice)} {}
    GpuProgramMetal* vertex = nullptr;
    GpuProgramMetal* fragment = nullptr;
    GpuProgramParameters params[2];
    GfxBuffer* indices = nullptr;
    DeviceRasterState* raster = nullptr;
    mutable std::atomic<bool> open{false};
    mutable std::atomic<int> started{0};
    mutable std::atomic<int> drawn{0};
    mutable std::atomic<int> onJobThreadWorker{0};
    mutable std::atomic<int> drewWithDeviceBuffer{0};
};

struct Scratch : GfxDeviceAsyncCommand::ArgScratch
{
    explicit Scratch(int jobId) : ArgScratch(kMemTempJobAlloc), id(jobId) {}
    int id;
};

void DrawWithTheBuffer(GfxDeviceAsyncCommand::ArgScratch* rawScratch, const GfxDeviceAsyncCommand::Arg* rawProbe)
{
    auto& scratch = *static_cast<Scratch*>(rawScratch);
    const auto& probe = *static_cast<const Probe*>(rawProbe);
    probe.started.fetch_add(1);
    GfxDevice* device = scratch.device;
    if (device == nullptr)
        return;
    if (device == GetGfxDevice() && device != GetMetalGfxDeviceCore() && !device->IsThreadedClient())
        probe.onJobThreadWorker.fetch_add(1);
    // Held until the test has seen the render worker play the deletion.
    for (int waited = 0; !probe.open.load() && waited < 10000; ++waited)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    GpuProgram* programs[kShaderTypeCount] = {};
    const GpuProgramParameters* params[kShaderTypeCount] = {};
    programs[kShaderVertex] = probe.vertex;
    programs[kShaderFragment] = probe.fragment;
    params[kShaderVertex] = &probe.params[0];
    params[kShaderFragment] = &probe.params[1];
    static_cast<GfxDeviceMetalBase&>(*device).SetShadersThreadable(programs, params, nullptr);
    device->SetRasterState(probe.raster);
    if (dynamic_cast<BufferMetal*>(probe.indices) != nullptr)
        probe.drewWithDeviceBuffer.fetch_add(1);
    device->DrawIndexedNullGeometry(kPrimitiveTriangles, probe.indices, 3, scratch.id, 0);
    probe.drawn.fetch_add(1);
}

// A Metal device with a 4 x 4 colour target in mode 4, a job system with
// workers, and the caps the device would publish.
struct ClientMetalJobs : testing::Test
{
    struct ModeGuard
    {
        explicit ModeGuard(GfxThreadingMode mode) { SetGfxThreadingMode(mode); }
        ~ModeGuard() { SetGfxThreadingMode(previous); }
        GfxThreadingMode previous = g_GfxThreadingMode;
    };
    using JobSystemGuard = testsupport::ScopedJobSystem;
    struct CapsGuard
    {
        explicit CapsGuard(const GraphicsCaps& caps) : saved(GetGraphicsCaps()) { GetGraphicsCaps() = caps; }
        ~CapsGuard() { GetGraphicsCaps() = saved; }
        GraphicsCaps saved;
    };

    ClientMetalJobs()
    {
        const std::vector<uint8_t> vb = ProgramBlob("vertexMain", "vertex VOut vertexMain(VIn in [[stage_in]]) { return VOut(); }\n");
        const std::vector<uint8_t> fb = ProgramBlob("fragmentMain", "fragment FOut fragmentMain(FIn in [[stage_in]]) { return FOut(); }\n");
        probe.vertex = CreateMetalShaderZezadoDad(23, vb.data(), vb.size());
        probe.fragment = CreateMetalShaderZezadoDad(24, fb.data(), fb.size());
        color = d.Color(4, 4);
        d.device->SetRenderTargetsImpl(SurfaceDevice::Setup(color, nullptr, kGfxRTLoadActionClear));
    }
    ~ClientMetalJobs() override
    {
        SetThreadedGfxDevice(previousDevice);
        ZELTO_DELETE(probe.vertex, kMemGfxDevice);
        ZELTO_DELETE(probe.fragment, kMemGfxDevice);
    }

    ModeGuard mode{kGfxThreadingModeNativeJobs};
    JobSystemGuard jobSystem;
    GfxDevice* previousDevice = GetThreadedGfxDevice();
    SurfaceDevice d;
    CapsGuard caps{d.caps};
    Probe probe;
    RenderSurfaceMetal* color = nullptr;
};

TEST_F(ClientMetalJobs, JobsDrawWithABufferMadeWrittenAndDeletedThroughTheClientWhileTheyRun)
{
    ASSERT_TRUE(d.device->GetExecutor().HasThread());
    ASSERT_GT(JobSystem::GetJobQueueWorkerThreadCount(), 0);
    // The frame's command buffer, which the jobs' parallel pass goes on.
    d.device->Clear(kGfxClearColor, ColorRGBAf(0, 0, 1, 1), 1.0f, 0);
    std::shared_ptr<mtl::CommandBuffer> main = ZeltoCurrentMTLCommandBuffer();
    ASSERT_NE(main, nullptr);
    main->label = "main";
    {
        GfxDeviceClient client(*d.device, true, 256 * 1024);
        ASSERT_TRUE(client.IsThreaded());
        ASSERT_TRUE(client.HandsNativeJobsOver()) << "the Metal device makes buffers on any thread: jobs go to its job path";
        SetThreadedGfxDevice(&client);

        GfxBufferDesc desc;
        desc.size = 6;
        desc.stride = 2;
        desc.target = kGfxBufferTargetIndex;
        GfxBuffer* buffer = client.AllocateBufferInternal(desc);
        ASSERT_NE(buffer, nullptr);
        EXPECT_EQ(dynamic_cast<ClientGfxBuffer*>(buffer), nullptr) << "no substitute is handed out";
        ASSERT_NE(dynamic_cast<BufferMetal*>(buffer), nullptr) << "the device's own buffer, made on this thread";
        const uint16_t initial[3] = {1, 2, 3};
        client.InitializeBufferInternal(buffer, initial, kGfxUpdateBufferConsumeNow);
        // A staged write of the last two indices: it travels behind the
        // initialisation and before the jobs.
        auto* staged = static_cast<uint16_t*>(client.BeginBufferWrite(buffer, 2, 4));
        ASSERT_NE(staged, nullptr);
        staged[0] = 7;
        staged[1] = 9;
        client.EndBufferWrite(buffer, 4);
        probe.indices = buffer;
        // A state made through the client is the device's own as well.
        GfxRasterState raster;
        raster.cullMode = 1;
        probe.raster = client.CreateRasterState(raster);
        EXPECT_EQ(probe.raster, d.device->CreateRasterState(raster)) << "no substitute state";

        Scratch first(11), second(12);
        GfxDeviceAsyncCommand::ArgScratch* scratches[] = {&first, &second};
        client.ExecuteAsync(2, &DrawWithTheBuffer, scratches, &probe, JobFence());
        // Deleted while the jobs hold: once the worker has played the
        // deletion the jobs go on and draw with the buffer.
        client.DeleteBuffer(buffer);
        client.WaitOnCPUFence(client.InsertCPUFence());
        // Each worker holds one job at the gate: with a single worker (a
        // machine of two cores) the second job starts only once the gate
        // opens and the first has drawn.
        const int holding = std::min(2, JobSystem::GetJobQueueWorkerThreadCount());
        for (int waited = 0; probe.started.load() < holding && waited < 10000; ++waited)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        EXPECT_EQ(probe.drawn.load(), 0) << "the deletion was played while the jobs had not drawn yet";
        probe.open.store(true);
        client.EndAsyncJobFrame();
        EXPECT_EQ(probe.drawn.load(), 2) << "the jobs ended before the frame end returned";
        SetThreadedGfxDevice(nullptr);
        EXPECT_EQ(first.GetRefCount(), 1);
        EXPECT_EQ(second.GetRefCount(), 1);
        EXPECT_EQ(probe.GetRefCount(), 1);
    }
    // Back on this thread: the pass ends and the frame is committed through
    // the submission thread, then the GPU runs it.
    d.device->FinishCurrentRenderTarget(MetalContext::kCommit);
    d.device->GetContext().CommitCommandBuffer(MetalContext::kCommit);
    d.device->GetExecutor().Sync();
    d.rig.device->WaitUntilIdle();
    EXPECT_TRUE(main->committed);

    EXPECT_EQ(probe.onJobThreadWorker.load(), 2) << "each job recorded on a worker device of the Metal device";
    EXPECT_EQ(probe.drewWithDeviceBuffer.load(), 2);
    std::vector<uint32_t> instances;
    for (const mtl::RecordedWork& work : main->Work())
    {
        instances.push_back(work.instanceCount);
        EXPECT_NE(work.cullMode, 0u) << "the job's state culled";
        ASSERT_NE(work.indexBuffer, nullptr);
        uint16_t drawn[3] = {};
        std::memcpy(drawn, work.indexBuffer->contents(), sizeof(drawn));
        EXPECT_EQ((std::vector<uint16_t>{drawn[0], drawn[1], drawn[2]}), (std::vector<uint16_t>{1, 7, 9})) << "the initialisation, then the staged write";
    }
    EXPECT_EQ(instances, (std::vector<uint32_t>{11, 12})) << "both jobs drew into the one parallel pass, in job order";
    EXPECT_TRUE(d.rig.device->ValidationErrors().empty()) << d.rig.device->ValidationErrors().front();
}
} // namespace GfxDeviceClientMetalJobsTestsFile
