// The Metal device core: creation, the sequence of a frame, frame pacing on
// the capped semaphore (stepped, no sleeps), frame starts, batch mode and
// the interface defaults.
#include "Runtime/GfxDevice/metal/GfxDeviceMetal.h"

#include "Platform/Metal/Metal.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/GfxDevice/metal/Tests/MetalTestRig.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

namespace GfxDeviceMetalTestsFile
{
using metaltestrig::MetalHostRig;

// The rig is declared before the device, so it exists when the device is built from its
// capabilities and is still there when the device is deleted.
struct DeviceTest : testing::Test
{
    DeviceTest() : device(ZELTO_NEW_ALIGNED(GfxDeviceMetal, kMemGfxDevice, 64)(rig.Caps())) {}
    ~DeviceTest() override
    {
        // A test may stop at a failed assertion while the GPU is paused. Resuming first lets
        // queued work finish before the device goes away.
        rig.device->ResumeGpu();
        ZELTO_DELETE(device, kMemGfxDevice);
    }
    // Bounded wait on a condition another thread makes true (no sleeping).
    template <typename F>
    static bool Eventually(F f)
    {
        // The limit turns a condition that never comes true into a failed test instead of a hang.
        // The condition runs on the calling thread, so it must read values that are safe to share,
        // such as atomics.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!f())
        {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::yield();
        }
        return true;
    }
    // Asking for the current command buffer gives the frame something to commit. A frame without
    // one returns its semaphore unit at once and would be no use for testing pacing.
    void Frame()
    {
        device->BeginFrame();
        ZeltoCurrentMTLCommandBuffer(); // the frame records something
        device->PresentFrame();
    }
    MetalHostRig rig;
    GfxDeviceMetal* device;
};

TEST_F(DeviceTest, CreatedWithTheHostsDeviceAndItsCapabilities)
{
    EXPECT_EQ(GetMetalGfxDeviceCore(), device);
    EXPECT_EQ(device->GetRenderer(), kGfxRendererMetal);
    EXPECT_TRUE(device->IsThreadable());
    EXPECT_EQ(device->GetMaxBufferedFrames(), 4);
    EXPECT_EQ(device->GetPresentMode(), 1);
    EXPECT_EQ(device->GetDeviceCaps()->maxTextureUnits, 31);
    // The semaphore starts with one unit for each of the four buffered frames.
    EXPECT_EQ(metal::g_ZeltoFrameSemaphore->GetCount(), 4);
    // The counter names the frame being built and starts at 1, while 0 as the safe frame means
    // that none has completed.
    EXPECT_EQ(metal::g_FrameCounter.load(), 1u);
    EXPECT_EQ(metal::g_SafeFrame.load(), 0u);
    EXPECT_TRUE(device->GetBackBufferColorSurface().object->backBuffer);
    EXPECT_FALSE(device->GetBackBufferDepthSurface().object->colorSurface);
    EXPECT_EQ(device->CreateGPUSkinPoseBuffer(), nullptr);
}

// The rig's host functions are copied and one is replaced, so the missing device is the one thing
// that differs from a working host.
TEST(GfxDeviceMetalCreation, NoDeviceWithoutTheHostsMetalDevice)
{
    MetalHostRig rig;
    metal::HostFunctions functions = metal::GetMetalHostFunctions();
    functions.getMetalDevice = [] { return std::shared_ptr<mtl::Device>(); };
    metal::SetMetalHostFunctions(functions);
    EXPECT_EQ(CreateMetalGfxDevice(), nullptr);
    EXPECT_EQ(GetMetalGfxDeviceCore(), nullptr);
    EXPECT_EQ(MakeMetalGfxDevice(kGfxRendererOpenGLES3x), nullptr);
}

// Follows one frame from its command buffer to the commit, then checks the completed work by
// reading a pixel back.
TEST_F(DeviceTest, AFrameOpensEncodersAndCommitsInOrder)
{
    // Switched on after the device exists, so the log holds the calls of this frame and none from
    // creation.
    rig.device->SetCallLogEnabled(true);
    device->BeginFrame();
    MetalContext& context = device->GetContext();
    auto pass = std::make_shared<mtl::RenderPassDescriptor>();
    mtl::TextureDescriptor d = mtl::TextureDescriptor::Texture2D(mtl::kPixelFormatBGRA8Unorm, 8, 8, false);
    d.usage = mtl::kTextureUsageRenderTarget;
    // Shared storage lets the CPU read the texture directly with GetBytes below.
    d.storage = mtl::kStorageShared;
    pass->colorAttachments[0].texture = rig.device->NewTexture(d);
    pass->colorAttachments[0].loadAction = mtl::kLoadActionClear;
    pass->colorAttachments[0].clearColor = {0, 1, 0, 1};
    // Metal needs an unknown store action settled before the encoder ends, and the pixel check
    // below relies on the cleared contents being kept.
    pass->colorAttachments[0].storeAction = mtl::kStoreActionUnknown;
    context.CreateNewEncoder(pass);
    // One encoder can be open on a command buffer at a time, so asking for the blit encoder ends
    // the render encoder first. The log shows that end before the blit encoder opens.
    context.GetBlitCommandEncoder();
    device->PresentFrame();
    EXPECT_EQ(rig.device->CallLog(), (std::vector<std::string>{"commandBuffer main", "renderEncoder", "endEncoding render", "blitEncoder",
                                                               "endEncoding blit", "commit"}));
    EXPECT_EQ(rig.presents.load(), 1);
    EXPECT_EQ(rig.frameEnds.load(), 1);
    EXPECT_EQ(metal::g_FrameCounter.load(), 2u);
    // Completion happens apart from the present, so the safe frame and the pixel can be relied on
    // only after the GPU is idle.
    rig.device->WaitUntilIdle();
    EXPECT_EQ(metal::g_SafeFrame.load(), 1u);
    // The clear really happened, in BGRA.
    uint8_t pixel[4] = {};
    pass->colorAttachments[0].texture->GetBytes(pixel, 4, mtl::Region::Make2D(0, 0, 1, 1), 0);
    // Green with full alpha, (0, 1, 0, 1), reads back as blue 0, green 255, red 0, alpha 255.
    EXPECT_EQ(std::vector<uint8_t>(pixel, pixel + 4), (std::vector<uint8_t>{0, 255, 0, 255}));
    EXPECT_TRUE(rig.device->ValidationErrors().empty());
}

// With the GPU paused, four frames take the four units and bring the count to 0. The fifth has to
// wait until a single step completes the first frame.
TEST_F(DeviceTest, FifthPresentInFlightBlocksUntilTheGpuCompletesOne)
{
    rig.device->PauseGpu();
    for (int i = 0; i < 4; ++i)
        Frame();
    EXPECT_EQ(metal::g_ZeltoFrameSemaphore->GetCount(), 0);
    EXPECT_EQ(rig.device->QueuedCommandBuffers(), 4);
    std::atomic<bool> fifthDone{false};
    // Runs on its own thread because the present blocks, and the test thread is needed to step the
    // GPU.
    std::thread fifth([&] {
        Frame();
        fifthDone = true;
    });
    // The fifth present waits on the semaphore (its count goes below zero).
    ASSERT_TRUE(Eventually([] { return metal::g_ZeltoFrameSemaphore->GetCount() < 0; }));
    // The count below zero has already shown that the present is waiting, so the flag cannot be
    // set yet.
    EXPECT_FALSE(fifthDone.load());
    EXPECT_EQ(metal::g_SafeFrame.load(), 0u);
    // Completing one buffer makes frame 1 the safe frame and gives back the unit that the fifth
    // present is waiting for.
    EXPECT_EQ(rig.device->StepGpu(1), 1);
    ASSERT_TRUE(Eventually([&] { return fifthDone.load(); }));
    fifth.join();
    EXPECT_EQ(metal::g_SafeFrame.load(), 1u);
    rig.device->ResumeGpu();
    rig.device->WaitUntilIdle();
    // All five frames are complete, the four units are back, and the counter has gone from 1 to 6.
    EXPECT_EQ(metal::g_SafeFrame.load(), 5u);
    EXPECT_EQ(metal::g_ZeltoFrameSemaphore->GetCount(), 4);
    EXPECT_EQ(metal::g_FrameCounter.load(), 6u);
}

// Ten frames are more than the four units, so a unit lost per frame would block the fifth present.
TEST_F(DeviceTest, FrameWithoutACommandBufferGivesItsUnitBackAtOnce)
{
    for (int i = 0; i < 10; ++i)
    {
        device->BeginFrame();
        device->PresentFrame();
        EXPECT_EQ(metal::g_ZeltoFrameSemaphore->GetCount(), 4);
    }
    EXPECT_EQ(rig.presents.load(), 10);
    // More completions than waits never raise the count above the cap.
    EXPECT_EQ(metal::g_ZeltoFrameSemaphore->Signal(3), 0);
    EXPECT_EQ(metal::g_ZeltoFrameSemaphore->GetCount(), 4);
}

// The host's frame start must run once per frame, however often BeginFrame is called. After a
// present the next call opens a new frame and runs it again.
TEST_F(DeviceTest, SecondBeginFrameOfAFrameOnlySetsTheFlags)
{
    device->BeginFrame();
    device->BeginFrame();
    EXPECT_EQ(rig.frameStarts.load(), 1);
    EXPECT_TRUE(device->IsInsideFrame());
    EXPECT_EQ(device->GetLastStartedFrame(), 1u);
    device->PresentFrame();
    device->BeginFrame();
    EXPECT_EQ(rig.frameStarts.load(), 2);
}

TEST_F(DeviceTest, FlushCommitsAndAdvancesTheResourceVersion)
{
    const uint64_t before = device->GetResourceVersion();
    // Held here so that its status can still be read after the flush.
    auto buffer = ZeltoCurrentMTLCommandBuffer();
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(ZeltoCurrentMTLCommandBuffer(), buffer); // the one being recorded
    device->Flush();
    // At least committed, because the GPU may already have moved the buffer further along by the
    // time of the check.
    EXPECT_GE(buffer->status(), mtl::kStatusCommitted);
    EXPECT_EQ(device->GetResourceVersion(), before + 1);
    // The version current before the flush becomes the safe one. From version 5, a flush gives
    // current version 6 and safe version 5.
    EXPECT_EQ(device->GetExecutor().GetSafeResourceVersion(), before);
    // Opens a new buffer, so the waiting flush has something to commit.
    device->GetContext().GetCommandBuffer(true);
    device->Flush(MetalContext::kCommitAndWaitUntilCompleted);
    EXPECT_EQ(rig.device->QueuedCommandBuffers() <= 1, true);
}

TEST(GfxDeviceMetalBatchMode, BackBufferHasStorageAndFramesPaceWithoutPresenting)
{
    MetalHostRig rig;
    // Set before the device is created, as the back buffer's storage is made at creation, and
    // cleared on leaving the test even when an assertion ends it early.
    struct BatchGuard
    {
        BatchGuard() { GfxDeviceMetal::SetBatchModeForTests(true); }
        ~BatchGuard() { GfxDeviceMetal::SetBatchModeForTests(false); }
    } batch;
    GfxDeviceMetal* device = ZELTO_NEW_ALIGNED(GfxDeviceMetal, kMemGfxDevice, 64)(rig.Caps());
    auto* color = static_cast<RenderSurfaceMetal*>(device->GetBackBufferColorSurface().object);
    auto* depth = static_cast<RenderSurfaceMetal*>(device->GetBackBufferDepthSurface().object);
    ASSERT_NE(color->texture, nullptr);
    ASSERT_NE(depth->texture, nullptr);
    EXPECT_EQ(color->texture->width(), 64);
    EXPECT_EQ(color->texture->pixelFormat(), mtl::kPixelFormatBGRA8Unorm);
    EXPECT_EQ(depth->texture->pixelFormat(), mtl::kPixelFormatDepth32Float_Stencil8);
    // Taken after creation, so the two steps counted below belong to the frame alone.
    const uint64_t version = device->GetResourceVersion();
    device->BeginFrame();
    // Takes the place of PresentFrame: the frame counter moves from 1 to 2 and the host's present
    // is not called.
    device->EndBatchModeUpdate();
    EXPECT_EQ(rig.presents.load(), 0);
    EXPECT_EQ(metal::g_FrameCounter.load(), 2u);
    // One step for binding the back buffer at the frame start (the same
    // targets again), one for the end of the update.
    EXPECT_EQ(device->GetResourceVersion(), version + 2);
    rig.device->WaitUntilIdle();
    EXPECT_EQ(metal::g_SafeFrame.load(), 1u);
    ZELTO_DELETE(device, kMemGfxDevice);
}

TEST_F(DeviceTest, InterfaceDefaults)
{
    int calls = 0;
    // Static because the callback captures nothing and could not reach an ordinary local. The
    // start value of -1 shows whether it ran at all.
    static int s_Thread = -1;
    device->ExecuteCallback([](GfxDevice&, GfxDeviceCallbackThread thread) { s_Thread = int(thread); });
    EXPECT_EQ(s_Thread, 1);
    device->SetInstanceCountMultiplier(2);
    EXPECT_EQ(device->GetInstanceCountMultiplier(), 2);
    EXPECT_EQ(device->GetMultiGPUCount(), 1);
    EXPECT_EQ(device->GetCurrentGPU(), 0);
    EXPECT_TRUE(device->IsCPUFencePassed(device->InsertCPUFence()));
    EXPECT_EQ(device->GetDefaultGraphicsJobsSyncPoint(), GfxDeviceGraphicsJobsSyncPoint(1));
    device->SetMaxBufferedFrames(3);
    EXPECT_EQ(device->GetMaxBufferedFrames(), 3);
    device->SetMaxBufferedFrames(4);
    (void)calls;
}
} // namespace GfxDeviceMetalTestsFile

namespace GfxDeviceMetalTestsFile
{
// Of the modes listed, the native jobs ones want a submission thread, and the legacy capability
// turns that off again.
TEST(GfxTaskExecutorMetal, OneRuleDecidesTheSubmissionThread)
{
    struct Row { GfxThreadingMode mode; bool legacy; bool wanted; };
    const Row rows[] = {
        {kGfxThreadingModeDirect, false, false},     {kGfxThreadingModeThreaded, false, false},
        {kGfxThreadingModeLegacyJobs, false, false}, {kGfxThreadingModeNativeJobs, false, true},
        {kGfxThreadingModeNativeJobsWithoutRenderThread, false, true}, {kGfxThreadingModeNativeJobs, true, false},
    };
    for (const Row& r : rows)
    {
        // The rule reads the global capabilities, so each row sets them first. They are put back
        // to their defaults after the loop, so later tests do not inherit the last row.
        metal::g_MetalCaps.legacyNativeGraphicsJobs = r.legacy;
        EXPECT_EQ(GfxTaskExecutorMetal::WantsSubmissionThread(r.mode), r.wanted) << r.mode << " " << r.legacy;
    }
    metal::g_MetalCaps = metal::MetalCaps();
    // No thread runs yet, so commits happen at once: nothing waits on one.
    GfxTaskExecutorMetal executor;
    EXPECT_FALSE(executor.HasThread());
    mtl::Device device;
    auto buffer = device.NewCommandQueue()->CommandBuffer();
    // Without a thread the commit and the wait both happen inside this call, so the buffer is
    // complete when it returns.
    executor.Execute(buffer, MetalContext::kCommitAndWaitUntilCompleted);
    EXPECT_EQ(buffer->status(), mtl::kStatusCompleted);
    executor.SetSafeResourceVersion(7);
    EXPECT_EQ(executor.GetSafeResourceVersion(), 7u);
}
} // namespace GfxDeviceMetalTestsFile
