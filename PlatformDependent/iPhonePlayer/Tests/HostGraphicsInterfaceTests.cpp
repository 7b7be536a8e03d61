// The host's graphics and service entries that need no GL context: the
// selected API, the DPI scaling factor over its settings, the log handler
// and the entries that answer "nothing" without a device. The back-buffer
// change and the host's framebuffers are driven on Mesa with the external
// surfaces (CommonApple/Tests/ExternalSurfacesTests.cpp).
#include "PlatformDependent/iPhonePlayer/HostGraphicsInterface.h"

#include "Platform/UIKit/Screen.h"
#include "PlatformDependent/iPhonePlayer/ScreenManagerIPhone.h"
#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/BaseClasses/ManagerContext.h"
#include "Runtime/BaseClasses/Tests/ObjectTestSupport.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Misc/PlayerSettings.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// Its own namespace: test files share translation units in unity builds.
namespace HostGraphicsInterfaceTestsFile
{
namespace
{
    // The query takes no arguments, so the test passes its chosen answer through this variable.
    int s_API = 0;
    int SelectedAPI() { return s_API; }

    // Both entries must return the host's number unchanged; the GLES version entry does no mapping
    // of its own, even for 4.
    TEST(HostGraphicsInterface, TheSelectedAPIIsTheHosts)
    {
        SetSelectedRenderingAPIQuery(&SelectedAPI);
        for (int api : {2, 3, 4})
        {
            s_API = api;
            EXPECT_EQ(ZeltoGetSelectedRenderingAPI(), api);
            EXPECT_EQ(ZeltoGetSelectedGLESVersion(), api);
        }
        // Removing the query also keeps this test's function from answering in later tests.
        SetSelectedRenderingAPIQuery(nullptr);
        EXPECT_EQ(ZeltoGetSelectedRenderingAPI(), 3) << "OpenGL ES 3 until a host answers";
    }

    // Takes the real device away for the length of the test and puts it back at the end. The
    // checks are the non-fatal EXPECT kind, so a failure does not skip the restoring line. The
    // calls without a check only have to return.
    TEST(HostGraphicsInterface, WithoutADeviceTheGraphicsEntriesDoNothing)
    {
        GfxDevice* previous = GetUncheckedRealGfxDevice();
        SetRealGfxDevice(nullptr);
        EXPECT_FALSE(ZeltoHasRenderingAPIExtension("GL_EXT_discard_framebuffer"));
        EXPECT_FALSE(ZeltoHasRenderingAPIExtension(nullptr));
        ZeltoRegisterFBO(nullptr, nullptr, 7);
        ZeltoBindFramebuffer(0, 7);
        ZeltoOnDeleteGLTexture(3);
        ZeltoOnSetCurrentGLContext(nullptr);
        ZeltoUpdateMuteState(1);
        ZeltoUpdateAudioOutputState();
        SetRealGfxDevice(previous);
    }

    float s_DPI = 0.0f;
    float DeviceDPI() { return s_DPI; }

    // The factor is the screen's scale times target density over device density, and -1 means that
    // no scaling applies. The settings, the screen services and the screen manager are all
    // process-wide, so the test installs its own and restores the earlier state at the end.
    TEST(HostGraphicsInterface, TheScalingFactorFollowsTheTargetDensity)
    {
        EnsureObjectSystemInitialized();
        Object* previous = GetManagerPtrFromContext(ManagerContext::kPlayerSettings);
        // The missing-settings answer is checked first, with the context's pointer cleared,
        // because the rest of the test needs settings in place.
        SetManagerPtrInContext(ManagerContext::kPlayerSettings, nullptr);
        uikit::Screen screen(uikit::Size{390, 844}, 3.0);
        EXPECT_EQ(ZeltoCalculateScalingFactorFromTargetDPI(&screen), -1.0f) << "no player settings";

        PlayerSettings* settings = Object::Produce<PlayerSettings>();
        settings->Reset();
        SetManagerPtrInContext(ManagerContext::kPlayerSettings, settings);
        ScreenHostServices host;
        host.deviceDPI = &DeviceDPI;
        const ScreenHostServices previousHost = SetScreenHostServices(host);
        InitScreenManager();

        // mode, density, device DPI -> factor (no quality settings: factor 1).
        struct { int mode, density; float dpi, expected; } cases[] = {
            {1, 230, 460.0f, 1.5f},  // 3 x 230 / 460
            {1, 460, 460.0f, -1.0f}, // not above the target
            {1, 500, 460.0f, -1.0f},
            {0, 230, 460.0f, -1.0f}, // fixed-DPI scaling not asked for
            {1, 0, 460.0f, -1.0f},
        };
        // Every row sets all three inputs, so none depends on the row before. The fourth differs
        // from the first only in its mode, which shows that the mode alone turns the factor off.
        for (const auto& c : cases)
        {
            settings->resolutionScalingMode = c.mode;
            settings->targetPixelDensity = c.density;
            s_DPI = c.dpi;
            EXPECT_FLOAT_EQ(ZeltoCalculateScalingFactorFromTargetDPI(&screen), c.expected) << c.mode << " " << c.density;
        }
        EXPECT_EQ(ZeltoCalculateScalingFactorFromTargetDPI(nullptr), -1.0f);

        ReleaseScreenManager();
        SetScreenHostServices(previousHost);
        // The context gets its earlier pointer back before the test's settings are destroyed, so
        // it never refers to a deleted object.
        SetManagerPtrInContext(ManagerContext::kPlayerSettings, previous);
        DestroySingleObject(settings);
    }

    std::vector<std::string> s_Entries;
    bool s_Swallow = false;
    // Records an entry as type:message|stackTrace and returns false while s_Swallow is set. Both
    // texts are appended to a std::string, so neither may be null.
    bool HostHandler(int type, const char* message, const char* stackTrace)
    {
        s_Entries.push_back(std::to_string(type) + ":" + message + "|" + stackTrace);
        return !s_Swallow;
    }

    TEST(HostGraphicsInterface, TheHostsLogHandlerSeesEachEntryFormatted)
    {
        s_Entries.clear();
        s_Swallow = true;
        ZeltoSetLogEntryHandler(&HostHandler);
        printf_console("frame %d of %s\n", 3, "ten");
        ZeltoSetLogEntryHandler(nullptr);
        printf_console("not seen by the host\n");
        ASSERT_EQ(s_Entries.size(), 1u);
        // The search starts at the colon, which leaves the type number open. The bar right after
        // the newline proves that the message ends there, with 3 and "ten" already filled in.
        EXPECT_NE(s_Entries[0].find(":frame 3 of ten\n|"), std::string::npos) << s_Entries[0];
    }
} // namespace
} // namespace HostGraphicsInterfaceTestsFile
