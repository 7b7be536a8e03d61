// Graphics start-up publishes the capability record of a device that keeps
// its own, and puts the previous record back when the real device goes
// (directly, or behind the threaded client); the lifetime callbacks run at
// start-up, around destruction and at the end of graphics jobs.
#include "Runtime/GfxDevice/GfxDeviceSetup.h"

#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/Testing/RecordingGfxDevice.h"
#include "Runtime/GfxDevice/Testing/ScopedGfxThreadingModeOption.h"
#include "Runtime/GfxDevice/threaded/GfxDeviceClientFactory.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// Its own namespace: test files share translation units in unity builds.
namespace GfxDeviceCapsPublicationTestsFile
{

namespace
{
    // A recording device that, like the OpenGL ES device, fills a record of
    // its own instead of the process's.
    class OwnCapsDevice : public RecordingGfxDevice
    {
    public:
        OwnCapsDevice(const RecordingGfxDeviceOptions& options, const GraphicsCaps& own) : RecordingGfxDevice(options), m_Own(own) {}
        const GraphicsCaps* GetDeviceCaps() const override { return &m_Own; }

    private:
        GraphicsCaps m_Own;
    };

    RecordingGfxDeviceOptions s_Options;
    GraphicsCaps s_Own;

    GfxDevice* MakeOwnCapsDevice(GfxDeviceRenderer)
    {
        return ZELTO_NEW(OwnCapsDevice, kMemGfxDevice)(s_Options, s_Own);
    }

    class CapsPublicationTest : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            m_PreviousFactory = GetRealGfxDeviceFactory(kGfxRendererOpenGLES3x);
            m_PreviousMode = g_GfxThreadingMode;
            SetRealGfxDeviceFactory(kGfxRendererOpenGLES3x, &MakeOwnCapsDevice);
            // What the process held before graphics started.
            ResetGraphicsCapsForTests();
            GetGraphicsCaps().maxTextureSize = 777;
            s_Options = RecordingGfxDeviceOptions();
            s_Options.threadable = false;
            // The recording device writes its options into the process's
            // record when constructed; keep them equal to what was there.
            s_Options.caps = GetGraphicsCaps();
            s_Own = GraphicsCaps();
            s_Own.maxTextureSize = 2048;
            s_Own.copyTextureSupport = 31;
            s_Own.has2DArrayTextures = false;
            s_Own.formatUsageDenied[8] = 1u << 4;
        }
        void TearDown() override
        {
            DestroyGfxDevice();
            DestroyRealGfxDevice();
            SetRealGfxDevice(nullptr);
            SetThreadedGfxDevice(nullptr);
            UninstallClientGfxDeviceFactory();
            SetRealGfxDeviceFactory(kGfxRendererOpenGLES3x, m_PreviousFactory);
            SetGfxThreadingMode(m_PreviousMode);
            ResetGraphicsCapsForTests();
        }
        static void ExpectPublished(const char* what)
        {
            const GraphicsCaps& caps = GetGraphicsCaps();
            EXPECT_EQ(caps.maxTextureSize, 2048) << what;
            EXPECT_EQ(caps.copyTextureSupport, 31) << what;
            EXPECT_FALSE(caps.has2DArrayTextures) << what;
            EXPECT_EQ(caps.formatUsageDenied[8], 1u << 4) << what;
        }
        static void ExpectRestored(const char* what)
        {
            const GraphicsCaps& caps = GetGraphicsCaps();
            EXPECT_EQ(caps.maxTextureSize, 777) << what;
            EXPECT_EQ(caps.copyTextureSupport, 0) << what;
            EXPECT_TRUE(caps.has2DArrayTextures) << what;
            EXPECT_EQ(caps.formatUsageDenied[8], 0u) << what;
        }

        RealGfxDeviceFactory m_PreviousFactory = nullptr;
        GfxThreadingMode m_PreviousMode = kGfxThreadingModeDirect;
        // Start-ups here run on the device itself unless a test asks for the
        // client.
        ScopedGfxThreadingModeOption m_Direct{ kGfxThreadingModeDirect };
    };

    std::vector<std::string>* s_Events = nullptr;
    void OnCreated() { s_Events->push_back("created " + std::to_string(GetGraphicsCaps().maxTextureSize)); }
    void OnDestroying() { s_Events->push_back(std::string("destroying ") + (IsGfxDevice() ? "with device" : "without device")); }
    void OnDestroyed() { s_Events->push_back(std::string("destroyed ") + (IsGfxDevice() ? "with device" : "without device")); }
    void OnJobsEnded() { s_Events->push_back("jobs ended"); }
}

TEST_F(CapsPublicationTest, StartUpPublishesTheDevicesOwnRecordAndDestructionRestoresThePrevious)
{
    GfxDevice* device = InitializeGfxDevice();
    ASSERT_NE(device, nullptr);
    ExpectPublished("after start-up");
    DestroyGfxDevice();
    ExpectRestored("after the device went");

    // A second start in the same process publishes again.
    ASSERT_NE(InitializeGfxDevice(), nullptr);
    ExpectPublished("second start-up");
    DestroyGfxDevice();
    ExpectRestored("second destruction");
}

TEST_F(CapsPublicationTest, BehindTheThreadedClientTheRecordStaysUntilTheRealDeviceGoesWithTheClient)
{
    s_Options.threadable = true;
    InstallClientGfxDeviceFactory();
    SetGfxThreadingMode(kGfxThreadingModeNonThreaded);
    GfxDevice* device = CreateGfxDevice(kGfxRendererOpenGLES3x, kGfxCreateDeviceFlagsNone);
    ASSERT_NE(device, nullptr);
    ASSERT_NE(device, GetRealGfxDevice()) << "a client in front of the real device";
    SetGfxDevice(device);
    ExpectPublished("with the client");
    DestroyGfxDevice();
    // The client goes first, then the real device behind it.
    EXPECT_EQ(GetRealGfxDevice(), nullptr);
    ExpectRestored("after the client and the real device went");
    DestroyRealGfxDevice();
    ExpectRestored("a second destruction does nothing");
}

TEST_F(CapsPublicationTest, ADeviceWithoutItsOwnRecordLeavesTheProcesssRecordToIt)
{
    ScopedRecordingGfxDeviceFactory factory(s_Options);
    ASSERT_NE(InitializeGfxDevice(), nullptr);
    EXPECT_EQ(GetGraphicsCaps().maxTextureSize, 777);
    GetGraphicsCaps().maxTextureSize = 100; // a test's own adjustment
    DestroyGfxDevice();
    // Nothing was published, so nothing is put back over the test's values.
    EXPECT_EQ(GetGraphicsCaps().maxTextureSize, 100);
}

TEST_F(CapsPublicationTest, LifetimeCallbacksRunAtStartUpAroundDestructionAndAtTheEndOfGraphicsJobs)
{
    std::vector<std::string> events;
    s_Events = &events;
    GfxDeviceLifetimeCallbacks& callbacks = GetGfxDeviceLifetimeCallbacks();
    callbacks.deviceCreated.Register(&OnCreated);
    callbacks.deviceDestroying.Register(&OnDestroying);
    callbacks.deviceDestroyed.Register(&OnDestroyed);
    callbacks.graphicsJobsEnded.Register(&OnJobsEnded);

    ASSERT_NE(InitializeGfxDevice(), nullptr);
    GfxDevice::EndGraphicsJobs(kGfxJobsSyncWaitForPresent); // not the device's point: nothing ends
    GfxDevice::EndGraphicsJobs(kGfxJobsSyncNow);
    DestroyGfxDevice();

    callbacks.deviceCreated.Unregister(&OnCreated);
    callbacks.deviceDestroying.Unregister(&OnDestroying);
    callbacks.deviceDestroyed.Unregister(&OnDestroyed);
    callbacks.graphicsJobsEnded.Unregister(&OnJobsEnded);
    s_Events = nullptr;
    EXPECT_EQ(events, (std::vector<std::string>{ "created 2048", "jobs ended", "destroying with device", "destroyed without device" }));
}
} // namespace GfxDeviceCapsPublicationTestsFile
