// Graphics start-up: the threading-mode decision, the renderer adjustment and
// map, device creation through the factories, the accessors and the
// graphics-jobs sync points.
#include "Runtime/GfxDevice/GfxDeviceSetup.h"

#include "Runtime/Bootstrap/BootConfig.h"
#include "Runtime/Core/GlobalCallbacks.h"
#include "Runtime/Core/RegisterRuntimeInitializeAndCleanup.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/Testing/RecordingGfxDevice.h"
#include "Runtime/GfxDevice/threaded/GfxDeviceClient.h"
#include "Runtime/Misc/ProcessArguments.h"
#include "Runtime/Misc/SystemInfo.h"
#include "Runtime/TestSupport/LogCapture.h"

#include <gtest/gtest.h>
#include <atomic>

#include <string>
#include <thread>
#include <vector>

// Its own namespace: test files share translation units in unity builds.
namespace GfxDeviceSetupTestsFile
{

namespace
{
    // The boot options, process arguments, processor count, threading mode and callbacks are
    // process-wide. The fixture resets them around each test so that one test's start-up choices
    // cannot steer the next.
    class GfxDeviceSetupTest : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            BootConfig::GetGlobalConfig().RemoveAll();
            // A start-up overwrites the global mode, so the value found here is put back in
            // TearDown.
            m_SavedMode = g_GfxThreadingMode;
        }
        void TearDown() override
        {
            BootConfig::GetGlobalConfig().RemoveAll();
            SetProcessArguments(0, nullptr);
            systeminfo::SetProcessorCountOverride(0);
            SetGfxThreadingMode(m_SavedMode);
            SetSelectedRenderingAPIQuery(nullptr);
            SetGfxInitedCallback(nullptr);
            ResetGraphicsCapsForTests();
        }

        // Replaces the whole configuration instead of adding to it, so a table row cannot inherit
        // options from the row before. An empty list leaves no options at all.
        static void SetOptions(const std::vector<std::pair<const char*, const char*>>& options)
        {
            BootConfig::GetGlobalConfig().RemoveAll();
            for (const auto& option : options)
                BootConfig::GetGlobalConfig().Set(option.first, option.second);
        }

        GfxThreadingMode m_SavedMode = kGfxThreadingModeDirect;
    };

    // One row of the decision table: the inputs are boot options, processor count and an optional
    // switch, and the output is the mode chosen before any adjustment for a renderer.
    struct ModeCase
    {
        std::vector<std::pair<const char*, const char*>> options;
        int processors;
        const char* argument; // a command-line switch, or null
        GfxThreadingMode expected;
    };
}

TEST_F(GfxDeviceSetupTest, ThreadingModeDecisionTable)
{
    // The rows fix the precedence. A forced option beats the batch switches: native jobs with
    // -batchmode stays native. Forced direct beats forced threaded. An unrecognised force-gfx-jobs
    // value means legacy jobs, or native jobs when gfx-enable-native-gfx-jobs is set, while "Off"
    // means threaded without jobs. Enabling native jobs alone changes nothing, because
    // gfx-enable-gfx-jobs has to be set too. Option values and switches match in either case, as
    // "NATIVE" and "-RUNTESTS" show.
    const ModeCase cases[] = {
        // Without an option the device stays on the starting thread, on
        // any number of processors.
        { {}, 1, nullptr, kGfxThreadingModeDirect },
        { {}, 2, nullptr, kGfxThreadingModeDirect },
        { {}, 8, nullptr, kGfxThreadingModeDirect },
        { { { "force-gfx-direct", "" } }, 8, nullptr, kGfxThreadingModeDirect },
        { { { "force-gfx-st", "1" } }, 8, nullptr, kGfxThreadingModeNonThreaded },
        { { { "force-gfx-mt", "true" } }, 1, nullptr, kGfxThreadingModeThreaded },
        { { { "force-gfx-direct", "1" }, { "force-gfx-mt", "1" } }, 8, nullptr, kGfxThreadingModeDirect },
        { { { "force-gfx-mt", "no" } }, 1, nullptr, kGfxThreadingModeDirect },
        { { { "force-gfx-jobs", "NATIVE" } }, 1, nullptr, kGfxThreadingModeNativeJobs },
        { { { "force-gfx-jobs", "legacy" } }, 1, nullptr, kGfxThreadingModeLegacyJobs },
        { { { "force-gfx-jobs", "Off" } }, 1, nullptr, kGfxThreadingModeThreaded },
        { { { "force-gfx-jobs", "sometimes" } }, 1, nullptr, kGfxThreadingModeLegacyJobs },
        { { { "force-gfx-jobs", "sometimes" }, { "gfx-enable-native-gfx-jobs", "1" } }, 1, nullptr, kGfxThreadingModeNativeJobs },
        { { { "force-gfx-jobs", "native" } }, 8, "-batchmode", kGfxThreadingModeNativeJobs },
        { {}, 8, "-batchmode", kGfxThreadingModeNonThreaded },
        { {}, 8, "-RUNTESTS", kGfxThreadingModeNonThreaded },
        { { { "gfx-disable-mt-rendering", "1" } }, 8, "-automated", kGfxThreadingModeNonThreaded },
        { { { "gfx-disable-mt-rendering", "1" } }, 8, nullptr, kGfxThreadingModeDirect },
        { { { "gfx-disable-mt-rendering", "1" }, { "gfx-enable-gfx-jobs", "1" } }, 8, nullptr, kGfxThreadingModeNativeJobsWithoutRenderThread },
        { { { "gfx-enable-gfx-jobs", "1" } }, 1, nullptr, kGfxThreadingModeLegacyJobs },
        { { { "gfx-enable-gfx-jobs", "1" }, { "gfx-enable-native-gfx-jobs", "1" } }, 1, nullptr, kGfxThreadingModeNativeJobs },
        { { { "gfx-enable-native-gfx-jobs", "1" } }, 1, nullptr, kGfxThreadingModeDirect },
    };
    for (const ModeCase& c : cases)
    {
        SetOptions(c.options);
        systeminfo::SetProcessorCountOverride(c.processors);
        // Without a switch the second entry is null, and the count of 1 passed below keeps it out
        // of the arguments.
        const char* argv[] = { "app", c.argument };
        SetProcessArguments(c.argument != nullptr ? 2 : 1, argv);
        std::string text;
        // Spells out the row's options for the failure message, since all rows share one
        // expectation.
        for (const auto& o : c.options)
            text += std::string(o.first) + "=" + o.second + " ";
        EXPECT_EQ(c.expected, CalculateGfxDeviceThreadingMode())
            << "options: " << text << "processors: " << c.processors << " argument: " << (c.argument ? c.argument : "none");
    }
}

TEST_F(GfxDeviceSetupTest, RendererAdjustmentTable)
{
    // The adjustment fits a requested mode to what the renderer takes. OpenGL ES lowers every jobs
    // mode to threaded but keeps the modes without jobs. Metal keeps all three jobs modes. OpenGL
    // Core and Null turn native jobs into legacy jobs, while Switch turns legacy into native. PS
    // Vita and the renderer values 30 and 5 fall from threaded to direct.
    const struct { GfxThreadingMode mode; GfxDeviceRenderer renderer; GfxThreadingMode expected; } cases[] = {
        { kGfxThreadingModeLegacyJobs, kGfxRendererOpenGLES3x, kGfxThreadingModeThreaded },
        { kGfxThreadingModeNativeJobs, kGfxRendererOpenGLES3x, kGfxThreadingModeThreaded },
        { kGfxThreadingModeNativeJobsWithoutRenderThread, kGfxRendererOpenGLES20, kGfxThreadingModeThreaded },
        { kGfxThreadingModeThreaded, kGfxRendererOpenGLES3x, kGfxThreadingModeThreaded },
        { kGfxThreadingModeNonThreaded, kGfxRendererOpenGLES20, kGfxThreadingModeNonThreaded },
        { kGfxThreadingModeDirect, kGfxRendererOpenGLES3x, kGfxThreadingModeDirect },
        { kGfxThreadingModeNativeJobs, kGfxRendererMetal, kGfxThreadingModeNativeJobs },
        { kGfxThreadingModeNativeJobsWithoutRenderThread, kGfxRendererMetal, kGfxThreadingModeNativeJobsWithoutRenderThread },
        { kGfxThreadingModeLegacyJobs, kGfxRendererMetal, kGfxThreadingModeLegacyJobs },
        { kGfxThreadingModeNativeJobs, kGfxRendererOpenGLCore, kGfxThreadingModeLegacyJobs },
        { kGfxThreadingModeNativeJobs, kGfxRendererNull, kGfxThreadingModeLegacyJobs },
        { kGfxThreadingModeLegacyJobs, kGfxRendererSwitch, kGfxThreadingModeNativeJobs },
        { kGfxThreadingModeThreaded, kGfxRendererPSVita, kGfxThreadingModeDirect },
        { kGfxThreadingModeThreaded, GfxDeviceRenderer(30), kGfxThreadingModeDirect },
        { kGfxThreadingModeThreaded, GfxDeviceRenderer(5), kGfxThreadingModeDirect },
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.expected, AdjustThreadingModeForAPI(c.mode, c.renderer, kGfxCreateDeviceFlagsNone)) << "mode " << c.mode << " renderer " << c.renderer;
}

TEST_F(GfxDeviceSetupTest, RenderingApiMapsToRenderers)
{
    // Only 2, 3 and 4 select a renderer here. Neighbouring values and -1 give the null renderer,
    // which the test for a renderer without a factory relies on.
    const struct { int api; GfxDeviceRenderer renderer; } cases[] = {
        { 2, kGfxRendererOpenGLES20 }, { 3, kGfxRendererOpenGLES3x }, { 4, kGfxRendererMetal },
        { 0, kGfxRendererNull }, { 1, kGfxRendererNull }, { 5, kGfxRendererNull }, { -1, kGfxRendererNull },
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.renderer, GetRendererFromRenderingAPI(c.api)) << c.api;
}

TEST_F(GfxDeviceSetupTest, RendererNames)
{
    // The ids are plain ints so that the table can hold values such as -1 and 1000, which are cast
    // at the call. Those two and 24 share one fallback text.
    const struct { int id; const char* name; } cases[] = {
        { 2, "Direct3D 11" }, { 4, "Null" }, { 8, "OpenGL ES 2" }, { 11, "OpenGL ES 3" }, { 12, "PS Vita" }, { 13, "PS4" },
        { 14, "Xbox One" }, { 16, "Metal" }, { 17, "OpenGL Core" }, { 18, "Direct3D 12" }, { 21, "Vulkan" },
        { 22, "Nintendo Switch (NVN)" }, { 23, "Xbox One D3D12" }, { 0, "" }, { 3, "" }, { 20, "" },
        { 24, "Unknown device type" }, { 1000, "Unknown device type" }, { -1, "Unknown device type" },
    };
    for (const auto& c : cases)
        EXPECT_STREQ(c.name, GetGfxDeviceTypeName(GfxDeviceRenderer(c.id))) << c.id;
}

namespace
{
    // The callbacks take no arguments, so they can report only through file-level counters. The
    // test zeroes both before start-up to make the expected count exactly 1.
    int s_Inited = 0;
    int s_BeforeCreate = 0;
    void CountInited() { ++s_Inited; }
    void CountBeforeCreate() { ++s_BeforeCreate; }
}

TEST_F(GfxDeviceSetupTest, StartUpCreatesPublishesAndShutsDownTheDevice)
{
    SetOptions({ { "force-gfx-direct", "1" } });
    s_Inited = s_BeforeCreate = 0;
    SetGfxInitedCallback(CountInited);
    // The fixture does not undo this registration, so the test unregisters it itself once the
    // device is gone.
    GlobalCallbacks::Get().gfxDeviceInitializing.Register(CountBeforeCreate);
    RecordingGfxDeviceOptions options;
    options.caps.maxTextureSize = 2048;
    // Deliberately larger than the texture limit. After creation the cube map limit reads 2048
    // instead of 8192, which shows that it was lowered to maxTextureSize, whereas the texture
    // limit arrives unchanged.
    options.caps.maxCubeMapSize = 8192;
    {
        // The inner block ends the device's life before the accessors are checked again, so the
        // same test sees them filled and then null.
        ScopedRecordingGfxDevice scope(options);
        GfxDevice* device = scope.GetDevice();
        ASSERT_NE(nullptr, device);
        EXPECT_TRUE(IsGfxDevice());
        EXPECT_EQ(device, GetGfxDevice());
        // In direct mode no client stands in front, so the main, real and unchecked accessors must
        // all give the same pointer.
        EXPECT_EQ(device, GetRealGfxDevice());
        EXPECT_EQ(device, GetUncheckedGfxDevice());
        EXPECT_TRUE(IsRealGfxDeviceThread());
        EXPECT_EQ(kGfxRendererOpenGLES3x, device->GetRenderer()) << "this machine's host reports OpenGL ES 3";
        EXPECT_EQ(kGfxThreadingModeDirect, g_GfxThreadingMode);
        EXPECT_EQ(1, s_Inited);
        EXPECT_EQ(1, s_BeforeCreate);
        EXPECT_EQ(2048, GetGraphicsCaps().maxTextureSize) << "the device's caps are installed";
        EXPECT_EQ(2048, GetGraphicsCaps().maxCubeMapSize) << "and completed after creation";
    }
    GlobalCallbacks::Get().gfxDeviceInitializing.Unregister(CountBeforeCreate);
    EXPECT_FALSE(IsGfxDevice());
    EXPECT_EQ(nullptr, GetGfxDevice());
    EXPECT_EQ(nullptr, GetRealGfxDevice());
}

TEST_F(GfxDeviceSetupTest, RendererWithoutFactoryGetsNoDeviceAndTheModeIsRestored)
{
    SetOptions({ { "force-gfx-jobs", "native" } });
    // Value 5 maps to the null renderer, for which this test installs no factory.
    SetSelectedRenderingAPIQuery([] { return 5; });
    ScopedLogCapture log;
    EXPECT_EQ(nullptr, InitializeGfxDevice());
    EXPECT_FALSE(IsGfxDevice());
    EXPECT_EQ(nullptr, GetGfxDevice());
    // For the null renderer the adjustment would turn native jobs into legacy jobs. Reading native
    // here shows that the failed start-up put the requested mode back.
    EXPECT_EQ(kGfxThreadingModeNativeJobs, g_GfxThreadingMode) << "the mode before the renderer adjustment";
    EXPECT_TRUE(log.Contains("Null")) << "the refusal names the renderer";
}

TEST_F(GfxDeviceSetupTest, FailedDeviceCreationRestoresTheRequestedMode)
{
    SetOptions({ { "gfx-enable-gfx-jobs", "1" } });
    RecordingGfxDeviceOptions options;
    // Here a factory exists and is called, but yields no device. This is a later failure than
    // having no factory, and it must restore the mode as well.
    options.failDeviceCreation = true;
    ScopedRecordingGfxDeviceFactory factory(options);
    EXPECT_EQ(nullptr, InitializeGfxDevice());
    // Exactly one attempt: a failed creation is not retried.
    EXPECT_EQ(1, factory.GetCreateCount());
    // On OpenGL ES 3 the requested legacy jobs are lowered to threaded for the creation, so
    // finding legacy jobs again means the lowering was undone.
    EXPECT_EQ(kGfxThreadingModeLegacyJobs, g_GfxThreadingMode);
    EXPECT_FALSE(IsGfxDevice());
}

TEST_F(GfxDeviceSetupTest, OpenGLES3WithGraphicsJobsRunsThreaded)
{
    SetOptions({ { "gfx-enable-gfx-jobs", "1" } });
    ScopedRecordingGfxDevice scope;
    ASSERT_NE(nullptr, scope.GetDevice());
    // With the same option as in the failed creation, a successful one keeps the lowered mode.
    EXPECT_EQ(kGfxThreadingModeThreaded, g_GfxThreadingMode);
}

TEST_F(GfxDeviceSetupTest, OtherThreadsSeeTheMainDeviceOnlyThroughTheUncheckedAccessor)
{
    SetOptions({ { "force-gfx-direct", "1" } });
    ScopedRecordingGfxDevice scope;
    GfxDevice* main = scope.GetDevice();
    ASSERT_NE(nullptr, main);
    // These start with the opposite of what is expected. If the worker never wrote them, the
    // checks on the null device and on the real device thread would fail.
    GfxDevice* checked = main;
    GfxDevice* unchecked = nullptr;
    bool realThread = true;
    GfxDevice* own = nullptr;
    // Declared before the worker and joined before it goes out of scope, so the worker's slot
    // never points at a dead device while the thread runs.
    RecordingGfxDevice other{ RecordingGfxDeviceOptions() };
    std::thread worker([&] {
        checked = GetGfxDevice();
        unchecked = GetUncheckedGfxDevice();
        realThread = IsRealGfxDeviceThread();
        // Fills only the worker's own slot. From then on the worker's checked accessor gives this
        // device, although it gave null two calls earlier.
        SetThreadedGfxDevice(&other);
        own = GetGfxDevice();
    });
    // The join orders the worker's writes before the reads below, which is why plain variables are
    // enough.
    worker.join();
    EXPECT_EQ(nullptr, checked);
    EXPECT_EQ(main, unchecked);
    EXPECT_FALSE(realThread);
    EXPECT_EQ(&other, own);
    EXPECT_EQ(main, GetGfxDevice()) << "another thread's slot leaves this thread's alone";
}

// Runtime clean-up forgets the device of every thread, including threads
// that live on (a later runtime start must not find pointers to devices of
// the previous one); each thread's next device is its own again.
TEST_F(GfxDeviceSetupTest, RuntimeCleanUpForgetsEveryThreadsDevice)
{
    RecordingGfxDevice mine{ RecordingGfxDeviceOptions() };
    RecordingGfxDevice theirs{ RecordingGfxDeviceOptions() };
    SetThreadedGfxDevice(&mine);
    // Handshake between the threads: the worker stores 1 once its slot is filled, and the main
    // thread stores 2 once the clean-up is over. Between the two, the worker only yields and does
    // not touch its slot.
    std::atomic<int> step{ 0 };
    GfxDevice* before = nullptr;
    // Starts non-null so that the null expected later can only come from the accessor.
    GfxDevice* after = &theirs;
    GfxDevice* again = nullptr;
    std::thread worker([&] {
        SetThreadedGfxDevice(&theirs);
        before = GetGfxDevice();
        step.store(1);
        // Keeps the worker alive across the clean-up. A thread started afterwards would have an
        // empty slot anyway and prove nothing.
        while (step.load() != 2)
            std::this_thread::yield();
        after = GetGfxDevice();
        // Setting the slot again after the clean-up checks that the thread was not shut out: its
        // next device must be visible as before.
        SetThreadedGfxDevice(&theirs);
        again = GetGfxDevice();
        SetThreadedGfxDevice(nullptr);
    });
    // The clean-up may start only after the worker has stored its device, or there would be
    // nothing of that thread's to forget.
    while (step.load() != 1)
        std::this_thread::yield();
    {
        // Constructed before the initialise and clean-up pair and destroyed after both, so it
        // covers the whole cycle.
        RegisterRuntimeInitializeAndCleanup::ScopedStartedRegistrarsKept kept;
        RegisterRuntimeInitializeAndCleanup::ExecuteInitializations();
        RegisterRuntimeInitializeAndCleanup::ExecuteCleanup();
    }
    // Checked before the worker is released, so this thread's slot is seen as the clean-up left
    // it.
    EXPECT_EQ(nullptr, GetGfxDevice()) << "this thread";
    EXPECT_EQ(nullptr, GetThreadedGfxDevice());
    step.store(2);
    worker.join();
    EXPECT_EQ(&theirs, before);
    EXPECT_EQ(nullptr, after) << "a thread that lived through the clean-up";
    EXPECT_EQ(&theirs, again);
    SetThreadedGfxDevice(&mine);
    EXPECT_EQ(&mine, GetGfxDevice());
    // The device is a local of this test, so the slot is emptied before it is destroyed.
    SetThreadedGfxDevice(nullptr);
}

TEST_F(GfxDeviceSetupTest, JobsSyncPointOption)
{
    // A null value stands for the option being absent. Absent and unrecognised values both give
    // the point after the script update, and "After-Script-Update" shows that letter case is
    // ignored.
    const struct { const char* value; GfxDeviceGraphicsJobsSyncPoint expected; } cases[] = {
        { nullptr, kGfxJobsSyncAfterScriptUpdate },
        { "end-of-frame", kGfxJobsSyncEndOfFrame },
        { "After-Script-Update", kGfxJobsSyncAfterScriptUpdate },
        { "after-script-late-update", kGfxJobsSyncAfterScriptLateUpdate },
        { "wait-for-present", kGfxJobsSyncWaitForPresent },
        { "whenever", kGfxJobsSyncAfterScriptUpdate },
    };
    RecordingGfxDevice device{ RecordingGfxDeviceOptions() };
    for (const auto& c : cases)
    {
        SetOptions(c.value != nullptr ? std::vector<std::pair<const char*, const char*>>{ { "gfx-jobs-sync", c.value } }
                                      : std::vector<std::pair<const char*, const char*>>{});
        // Preset to a point that is not the default. For an absent option or "whenever", the
        // device must therefore be moved to the default and not merely left alone.
        device.SetGraphicsJobsSyncPoint(kGfxJobsSyncEndOfFrame);
        SetGfxJobsSyncPoint(&device);
        EXPECT_EQ(c.expected, device.GetGraphicsJobsSyncPoint()) << (c.value ? c.value : "none");
    }
}

namespace
{
    // Replaces the frame end with a counter, so a test can see how often a sync point reached the
    // device without scheduling any jobs.
    class CountingDevice : public RecordingGfxDevice
    {
    public:
        CountingDevice() : RecordingGfxDevice(RecordingGfxDeviceOptions()) {}
        void EndAsyncJobFrame() override { ++endedFrames; }
        int endedFrames = 0;
    };
}

TEST_F(GfxDeviceSetupTest, EndGraphicsJobsOnlyAtTheConfiguredPointOrNow)
{
    CountingDevice device;
    // EndGraphicsJobs is static and takes no device. It acts on the one in the calling thread's
    // slot, so the counting device has to be put there first.
    SetThreadedGfxDevice(&device);
    device.SetGraphicsJobsSyncPoint(kGfxJobsSyncAfterScriptUpdate);
    // The configured point is after the script update, so the late update is ignored and the count
    // stays 0. The matching point brings it to 1.
    GfxDevice::EndGraphicsJobs(kGfxJobsSyncAfterScriptLateUpdate);
    EXPECT_EQ(0, device.endedFrames);
    GfxDevice::EndGraphicsJobs(kGfxJobsSyncAfterScriptUpdate);
    EXPECT_EQ(1, device.endedFrames);
    // The "now" point ends the jobs whatever point is configured, taking the count from 1 to 2.
    // The wait below does the same and reaches 3.
    GfxDevice::EndGraphicsJobs(kGfxJobsSyncNow);
    EXPECT_EQ(2, device.endedFrames);
    GfxDeviceWaitForAllRenderJobsToComplete();
    EXPECT_EQ(3, device.endedFrames);
    // Takes the local device out of the slot before it is destroyed, and sets up the call without
    // a device that follows.
    SetThreadedGfxDevice(nullptr);
    GfxDeviceWaitForAllRenderJobsToComplete(); // no device: returns at once
}

TEST_F(GfxDeviceSetupTest, GfxDebugMessagesFollowTheCommandLine)
{
    const char* with[] = { "app", "-gfx-debug-msg" };
    SetProcessArguments(2, with);
    ParseGfxDeviceArgs();
    EXPECT_TRUE(g_GraphicsDebugMessagesAreEnabled);
    // The second parse must switch the flag off again, not just leave it unset. It also matters
    // for later tests, because the fixture does not reset this flag.
    SetProcessArguments(0, nullptr);
    ParseGfxDeviceArgs();
    EXPECT_FALSE(g_GraphicsDebugMessagesAreEnabled);
}

// Start-up puts the threaded client in front of the device in the modes
// that ask for it, whichever way the mode was chosen (boot options or a
// batch-style command line); destruction takes the client and the real
// device behind it.
TEST_F(GfxDeviceSetupTest, StartUpInstallsTheThreadedClientInTheModesThatAskForIt)
{
    // A row names the mode expected after the renderer adjustment, whether a client stands in
    // front of the real device, and whether that client has a worker thread. Direct has neither,
    // non-threaded has the client alone, and threaded has both.
    struct Case
    {
        std::vector<std::pair<const char*, const char*>> options;
        int processors;
        const char* argument;
        GfxThreadingMode mode;
        bool client;
        bool worker;
    };
    const Case cases[] = {
        { { { "force-gfx-direct", "1" } }, 8, nullptr, kGfxThreadingModeDirect, false, false },
        { { { "force-gfx-st", "1" } }, 8, nullptr, kGfxThreadingModeNonThreaded, true, false },
        { { { "force-gfx-mt", "1" } }, 1, nullptr, kGfxThreadingModeThreaded, true, true },
        { { { "gfx-enable-gfx-jobs", "1" } }, 8, nullptr, kGfxThreadingModeThreaded, true, true }, // lowered for OpenGL ES
        { { { "gfx-disable-mt-rendering", "1" } }, 8, nullptr, kGfxThreadingModeDirect, false, false },
        { {}, 8, nullptr, kGfxThreadingModeDirect, false, false },
        { {}, 8, "-batchmode", kGfxThreadingModeNonThreaded, true, false },
    };
    for (const Case& c : cases)
    {
        SetOptions(c.options);
        systeminfo::SetProcessorCountOverride(c.processors);
        const char* arguments[] = { "app", c.argument };
        SetProcessArguments(c.argument != nullptr ? 2 : 1, arguments);
        // Made anew for each row and declared before the device, so the factory is still installed
        // when the row's device is destroyed.
        ScopedRecordingGfxDeviceFactory factory;
        GfxDevice* device = InitializeGfxDevice();
        ASSERT_NE(nullptr, device);
        EXPECT_EQ(c.mode, g_GfxThreadingMode);
        GfxDevice* real = GetRealGfxDevice();
        ASSERT_NE(nullptr, real);
        // Without a client the main device is the real one, so comparing the two pointers is
        // enough to detect it.
        EXPECT_EQ(c.client, device != real) << int(c.mode);
        // The cast yields null for a bare recording device. That path is accepted only in rows
        // that expect no client, so a client of another type would fail too.
        if (auto* client = dynamic_cast<GfxDeviceClient*>(device))
        {
            EXPECT_EQ(c.worker, client->IsThreaded()) << int(c.mode);
            EXPECT_EQ(real, &client->GetRealDevice());
            // What the engine draws reaches the device, on the worker when
            // there is one.
            device->SetViewport(RectInt(0, 0, 16, 8));
            // With a worker, the viewport call may still be waiting to be carried out. Finishing
            // first makes it reach the real device before the recording is read.
            device->FinishRendering();
            // The static cast holds because the factory above makes recording devices.
            auto* recording = static_cast<RecordingGfxDevice*>(real);
            EXPECT_EQ(1u, recording->CountCalls("SetViewport"));
            // The recording device counts calls that break its thread ownership. Zero means the
            // viewport was set from the thread that owned the device, with or without a worker.
            EXPECT_EQ(0, recording->GetOwnershipViolations());
        }
        else
            EXPECT_FALSE(c.client);
        DestroyGfxDevice();
        EXPECT_EQ(nullptr, GetRealGfxDevice()) << "the real device went with the main device";
        EXPECT_FALSE(IsGfxDevice());
        // Empties this thread's slot so that the next row starts without a device.
        SetThreadedGfxDevice(nullptr);
    }
}

TEST_F(GfxDeviceSetupTest, DestroyingTheMainDeviceTwiceOrItsRealDeviceAfterwardsIsHarmless)
{
    SetOptions({ { "force-gfx-direct", "1" } });
    // Only the factory is scoped, not a device, because the test makes every start-up and
    // destruction call itself.
    ScopedRecordingGfxDeviceFactory factory;
    ASSERT_NE(nullptr, InitializeGfxDevice());
    // The premise of the test: in direct mode both accessors name one object. Destroying the main
    // device must clear both, or the next call would destroy the same object a second time.
    ASSERT_EQ(GetGfxDevice(), GetRealGfxDevice());
    DestroyGfxDevice();
    EXPECT_EQ(nullptr, GetRealGfxDevice()) << "the real device was the main device and is gone";
    DestroyRealGfxDevice();
    DestroyGfxDevice();
    EXPECT_FALSE(IsGfxDevice());
}
} // namespace GfxDeviceSetupTestsFile
