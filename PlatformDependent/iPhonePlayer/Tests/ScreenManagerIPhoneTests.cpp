// The player's screen manager: orientation correction and requests, the
// requested size following the orientation, safe area and cutouts in
// rendering pixels, resolution requests applied by the loop entry, the
// platform-event flags, and what InitScreenManager installs and removes.
#include "PlatformDependent/iPhonePlayer/ScreenManagerIPhone.h"

#include "PlatformDependent/iPhonePlayer/HostDisplayInterface.h"
#include "PlatformDependent/iPhonePlayer/PlayerPause.h"
#include "PlatformDependent/iPhonePlayer/PlayerPlatformUtilities.h"
#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/BaseClasses/Tests/ObjectTestSupport.h"
#include "Runtime/Graphics/LowerResBlitTexture.h"
#include "Runtime/Graphics/RenderTexture.h"
#include "Runtime/Misc/Player.h"
#include "Runtime/Misc/PlayerLoop.h"
#include "Runtime/TestSupport/LogCapture.h"

#include <gtest/gtest.h>

#include <vector>

// Its own namespace: test files share translation units in unity builds.
namespace ScreenManagerIPhoneTestsFile
{

namespace ScreenManagerIPhoneTests
{
    // A mask with bit n set for orientation code n: 0x1E is 2 + 4 + 8 + 16, so codes 1 to 4 are
    // supported. The enabled mask tested further down counts from bit 0 instead.
    int s_Supported = 0x1E;
    bool s_UpsideDown = true;
    // Passed by address with no context argument, so the answers have to live in namespace-scope
    // variables that a test can change.
    int Supported() { return s_Supported; }
    bool UpsideDown() { return s_UpsideDown; }

    // Indexed in the player settings' order, not by orientation code: 0 is portrait, 2 landscape
    // right and 3 landscape left.
    bool s_Allowed[4] = {};
    bool Allowed(int index) { return s_Allowed[index]; }

    // Runs each test against a fresh screen manager with fake host and settings services. View
    // info, platform events and player state are global, so they are reset on both sides of a
    // test, and the replaced services are kept to be put back.
    class ScreenManagerIPhoneTest : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            EnsureObjectSystemInitialized();
            ResetViewInfoForTests();
            iphone::ResetPlatformEventsForTests();
            ResetPlayerStateForTests();
            // These variables outlive a test. Without the reset, a test that narrows the supported
            // orientations would change the result of the next one.
            s_Supported = 0x1E;
            s_UpsideDown = true;
            for (bool& allowed : s_Allowed)
                allowed = false;
            ScreenHostServices host;
            host.supportedOrientations = &Supported;
            host.supportsUpsideDown = &UpsideDown;
            m_PreviousHost = SetScreenHostServices(host);
            ScreenManagerServices services;
            services.autoRotationAllowed = &Allowed;
            m_PreviousServices = SetScreenManagerServices(services);
            // Comes last, so the manager starts with clean global state and with the fakes already
            // installed.
            InitScreenManager();
        }
        void TearDown() override
        {
            // The manager goes before its services are swapped back, so it never runs on a mixture
            // of fake and previous ones.
            ReleaseScreenManager();
            SetScreenHostServices(m_PreviousHost);
            SetScreenManagerServices(m_PreviousServices);
            // The idle timer is global and the timeout test switches it, so it is put back on
            // here.
            SetIdleTimerEnabled(true);
            SetPlayerPlatformEventQueue(PlayerPlatformEventQueue());
            SetWillPauseOrResumeFired(false);
            ResetPlayerStateForTests();
            iphone::ResetPlatformEventsForTests();
            ResetViewInfoForTests();
        }
        // Looks the manager up on each call. Several tests release and recreate it, and a stored
        // reference would then dangle.
        ScreenManager& Screen() { return GetScreenManager(); }

        ScreenHostServices m_PreviousHost;
        ScreenManagerServices m_PreviousServices;
    };

    // The view's shape wins over the reported code, and the corrected code is both returned and
    // stored. In a tall view 3 becomes 2 and 4 becomes 1; in a wide view 1 becomes 3 and 2 becomes
    // 4. The two mappings are not inverses: 3 corrects to 2, but 2 corrects to 4. A square view
    // contradicts nothing, so the code stays.
    TEST_F(ScreenManagerIPhoneTest, AReportedOrientationThatContradictsTheViewShapeIsCorrected)
    {
        struct Case { unsigned width, height; int reported, stored; };
        const Case cases[] = {
            {1170, 2532, 3, 2}, {1170, 2532, 4, 1}, {1170, 2532, 1, 1}, {1170, 2532, 2, 2},
            {2532, 1170, 1, 3}, {2532, 1170, 2, 4}, {2532, 1170, 3, 3}, {2532, 1170, 4, 4},
            {1000, 1000, 3, 3}, {1000, 1000, 1, 1},
        };
        for (const Case& c : cases)
        {
            EXPECT_EQ(ZeltoReportResizeView(c.width, c.height, c.reported), c.stored) << c.width << "x" << c.height << " as " << c.reported;
            EXPECT_EQ(Screen().GetScreenOrientation(), c.stored);
            // No resolution has been requested in this test, so the rendering size simply follows
            // the view.
            EXPECT_EQ(Screen().GetWidth(), int(c.width));
            EXPECT_EQ(Screen().GetHeight(), int(c.height));
        }
    }

    TEST_F(ScreenManagerIPhoneTest, AnUnknownOrientationUpdatesOnlyTheViewSizeAndOrientation)
    {
        // Sets a known rendering size first, so the next report has something it could wrongly
        // overwrite.
        ZeltoReportResizeView(1170, 2532, 1);
        // 800 x 600 is wide, yet code 0 comes back as 0: the shape correction does not turn an
        // unknown orientation into a landscape one.
        EXPECT_EQ(ZeltoReportResizeView(800, 600, 0), 0);
        EXPECT_EQ(g_ViewInfo.viewWidth, 800u);
        EXPECT_EQ(g_ViewInfo.screenOrientation, 0);
        EXPECT_EQ(Screen().GetWidth(), 1170) << "the rendering size keeps its old value";
        EXPECT_EQ(Screen().GetHeight(), 2532);
    }

    TEST_F(ScreenManagerIPhoneTest, ARequestedSizeFollowsTheShapeOfTheOrientation)
    {
        // A landscape size requested before any view is known. The portrait report that follows
        // has to swap it to 1080 x 1920.
        Screen().RequestResolution(1920, 1080, 1, -1);
        ZeltoReportResizeView(1170, 2532, 1);
        EXPECT_EQ(g_ViewInfo.requestedWidth, 1080);
        EXPECT_EQ(g_ViewInfo.requestedHeight, 1920);
        EXPECT_EQ(Screen().GetWidth(), 1080);
        EXPECT_EQ(Screen().GetHeight(), 1920);
        unsigned w = 0, h = 0;
        ZeltoGetRenderingResolution(&w, &h);
        EXPECT_EQ(w, 1080u);
        EXPECT_EQ(h, 1920u);
        // The system resolution is the view as the host reported it, so the requested size leaves
        // it alone.
        ZeltoGetSystemResolution(&w, &h);
        EXPECT_EQ(w, 1170u);
        EXPECT_EQ(h, 2532u);

        // 0 x 0 (or anything <= 0) is the native size from then on.
        ZeltoRequestRenderingResolution(0, 0);
        // The size now comes from the view itself. Had the earlier request survived, this
        // landscape report would have given 1920 x 1080.
        ZeltoReportResizeView(2532, 1170, 3);
        EXPECT_EQ(Screen().GetWidth(), 2532);
        EXPECT_EQ(Screen().GetHeight(), 1170);
    }

    TEST_F(ScreenManagerIPhoneTest, OrientationRequestsAreRecordedForTheHostUntilCommitted)
    {
        // Gives the orientation requests below a landscape size to swap or leave alone.
        Screen().RequestResolution(1920, 1080, 1, -1);
        Screen().RequestOrientation(kAutoRotation);
        EXPECT_TRUE(ZeltoHasOrientationRequest());
        EXPECT_TRUE(ZeltoShouldAutorotate());
        EXPECT_EQ(ZeltoRequestedScreenOrientation(), 5);
        EXPECT_EQ(g_ViewInfo.requestedWidth, 1920) << "auto-rotation never swaps the requested size";

        Screen().RequestOrientation(kLandscapeLeft);
        // A concrete orientation replaces the pending auto-rotation request and also switches
        // autorotation off.
        EXPECT_FALSE(ZeltoShouldAutorotate());
        EXPECT_EQ(ZeltoRequestedScreenOrientation(), 3);

        Screen().RequestOrientation(kPortrait);
        EXPECT_EQ(g_ViewInfo.requestedWidth, 1080) << "a portrait request swaps a landscape size";
        EXPECT_EQ(g_ViewInfo.requestedHeight, 1920);

        // An orientation the device lacks is dropped; the pending one stays.
        s_Supported = 1 << 1;
        // Landscape right is code 4, whose bit is 16. The mask now holds only bit 1, value 2, so
        // the request is ignored and portrait, code 1, remains pending.
        Screen().RequestOrientation(kLandscapeRight);
        EXPECT_EQ(ZeltoRequestedScreenOrientation(), 1);

        // The commit clears the request and both flags the host polls. With nothing pending, the
        // requested orientation reads as the current screen orientation.
        ZeltoOrientationRequestWasCommitted();
        EXPECT_FALSE(ZeltoHasOrientationRequest());
        EXPECT_FALSE(ZeltoShouldChangeAllowedOrientations());
        EXPECT_EQ(g_ViewInfo.requestedOrientation, 0);
        EXPECT_EQ(ZeltoRequestedScreenOrientation(), g_ViewInfo.screenOrientation);
    }

    TEST_F(ScreenManagerIPhoneTest, UpsideDownOnADeviceWithoutItBecomesPortrait)
    {
        // The supported mask still contains bit 2, so the fallback to portrait must come from this
        // separate query and not from the mask.
        s_UpsideDown = false;
        // Has to exist before the request, since the message is logged during that call.
        ScopedLogCapture log;
        Screen().RequestOrientation(kPortraitUpsideDown);
        EXPECT_EQ(ZeltoRequestedScreenOrientation(), 1);
        EXPECT_TRUE(log.Contains("This device does not support UpsideDown orientation, so we use Portrait instead."));
    }

    // The settings number orientations from 0 and list landscape right before landscape left, so 2
    // maps to code 4 while 3 maps to code 3. The values 5 and -1 name no concrete orientation and
    // leave no request.
    TEST_F(ScreenManagerIPhoneTest, PlayerSettingsDefaultOrientationCodesMapToRequests)
    {
        struct Case { int code; int requested; };
        const Case cases[] = {{0, 1}, {1, 2}, {2, 4}, {3, 3}, {5, 0}, {-1, 0}};
        for (const Case& c : cases)
        {
            // Clears the request of the previous round. Otherwise the row for 5 would still see
            // the 3 requested by the row before it.
            ZeltoOrientationRequestWasCommitted();
            Screen().RequestConcreteOrientationFromPlayerSettings(c.code);
            EXPECT_EQ(g_ViewInfo.requestedOrientation, c.requested) << "default orientation " << c.code;
            EXPECT_EQ(ZeltoHasOrientationRequest() != 0, c.requested != 0);
        }
    }

    TEST_F(ScreenManagerIPhoneTest, EnabledOrientationsComeFromThePlayerSettings)
    {
        s_Allowed[2] = true;  // landscape right only
        Screen().EnableOrientationsFromPlayerSettings();
        // In this mask orientation code n has bit n - 1: landscape right is code 4, so 1 << 3 = 8.
        EXPECT_EQ(Screen().GetEnabledOrientations(), 8);
        EXPECT_TRUE(ZeltoIsOrientationEnabled(4));
        EXPECT_FALSE(ZeltoIsOrientationEnabled(3));
        EXPECT_FALSE(ZeltoIsOrientationEnabled(1));
        EXPECT_FALSE(ZeltoIsOrientationEnabled(0)) << "no bit for unknown";
        // The range check has to come before any shift, because shifting a 32-bit int by this much
        // is undefined.
        EXPECT_FALSE(ZeltoIsOrientationEnabled(40)) << "a code outside 1..4 names no bit";
        EXPECT_TRUE(ZeltoShouldChangeAllowedOrientations());

        // Index 0 adds portrait, value 1, and index 3 adds landscape left, value 4. Index 2 is
        // still set and keeps the 8.
        s_Allowed[0] = s_Allowed[3] = true;
        Screen().EnableOrientationsFromPlayerSettings();
        EXPECT_EQ(Screen().GetEnabledOrientations(), 1 | 4 | 8);

        ReleaseScreenManager();
        EXPECT_TRUE(ZeltoIsOrientationEnabled(3)) << "without a screen manager every orientation is allowed";
        InitScreenManager();
    }

    TEST_F(ScreenManagerIPhoneTest, SafeAreaRoundsAndCutoutsTruncateIntoRenderingPixels)
    {
        ZeltoReportResizeView(1170, 2532, 1);
        // Halves the rendering size against the view: 585 / 1170 = 1266 / 2532 = 0.5. Reported
        // rectangles are in view pixels and are scaled by this factor when read.
        ViewInfo_OnBackbufferResized(585, 1266);
        ZeltoReportSafeAreaChange(44, 0, 1082, 2532);
        EXPECT_EQ(Screen().GetSafeArea(), Rectf(22, 0, 541, 1266));
        // Each component is rounded by itself: the width 1081 gives 540.5 and becomes 541, the
        // height 2531 gives 1265.5 and becomes 1266.
        ZeltoReportSafeAreaChange(45, 1, 1081, 2531);  // 22.5 and 0.5 round away from zero
        EXPECT_EQ(Screen().GetSafeArea(), Rectf(23, 1, 541, 1266));

        // Cutouts arrive as four parallel arrays plus a count. Here x scales to 100.6 * 0.5 = 50.3
        // and is stored as 50, while the width and height halve exactly to 150 and 40.
        const float x[] = {100.6f}, y[] = {0}, w[] = {300}, h[] = {80};
        ZeltoReportDisplayCutouts(x, y, w, h, 1);
        std::vector<Rectf> cutouts;
        Screen().GetCutouts(cutouts);
        ASSERT_EQ(cutouts.size(), 1u);
        EXPECT_EQ(cutouts[0], Rectf(50, 0, 150, 40));

        // The count decides, not the arrays: zero drops the stored cutout although the pointers
        // are still valid. Reading into the same vector shows that old entries are removed from
        // it.
        ZeltoReportDisplayCutouts(x, y, w, h, 0);
        Screen().GetCutouts(cutouts);
        EXPECT_TRUE(cutouts.empty());
    }

    // Orientation 2 mirrors both axes, giving (960, 1940). Orientations 3 and 4 are quarter turns
    // that swap width and height: 3 gives x = 2000 - 20 - 40 = 1940 and y = 10, and 4 gives x = 20
    // and y = 1000 - 10 - 30 = 960.
    TEST_F(ScreenManagerIPhoneTest, CutoutsAreTurnedIntoTheCurrentOrientation)
    {
        struct Case { unsigned width, height; int orientation; Rectf stored; };
        // Reported (10, 20, 30, 40) in a view of W x H.
        const Case cases[] = {
            {1000, 2000, 1, Rectf(10, 20, 30, 40)},
            {1000, 2000, 2, Rectf(1000 - 10 - 30, 2000 - 20 - 40, 30, 40)},
            {2000, 1000, 3, Rectf(2000 - 20 - 40, 10, 40, 30)},
            {2000, 1000, 4, Rectf(20, 1000 - 10 - 30, 40, 30)},
        };
        const float x[] = {10}, y[] = {20}, w[] = {30}, h[] = {40};
        for (const Case& c : cases)
        {
            // The view is reported before the cutout because the turn depends on the current view
            // size and orientation.
            ZeltoReportResizeView(c.width, c.height, c.orientation);
            ZeltoReportDisplayCutouts(x, y, w, h, 1);
            std::vector<Rectf> cutouts;
            Screen().GetCutouts(cutouts);  // rendering size == view size: scale 1
            ASSERT_EQ(cutouts.size(), 1u);
            EXPECT_EQ(cutouts[0], c.stored) << "orientation " << c.orientation;
        }
    }

    TEST_F(ScreenManagerIPhoneTest, BeforeTheHostReportsAViewThereIsNoSafeAreaOrCutout)
    {
        // No resize report came first, so there is no view size to scale by and the area reads as
        // an empty rectangle.
        ZeltoReportSafeAreaChange(44, 0, 1082, 2532);
        EXPECT_EQ(Screen().GetSafeArea(), Rectf(0, 0, 0, 0));
        const float v[] = {1};
        ZeltoReportDisplayCutouts(v, v, v, v, 1);
        // Starts with a stale entry, so an empty result proves that the call clears the caller's
        // vector.
        std::vector<Rectf> cutouts{Rectf(1, 1, 1, 1)};
        Screen().GetCutouts(cutouts);
        EXPECT_TRUE(cutouts.empty());
        ZeltoReportDisplayCutouts(nullptr, nullptr, nullptr, nullptr, 3);  // a bad report stores none
        Screen().GetCutouts(cutouts);
        EXPECT_TRUE(cutouts.empty());
    }

    TEST_F(ScreenManagerIPhoneTest, TheLoopEntryAppliesAPendingResolutionOnce)
    {
        ZeltoReportResizeView(1170, 2532, 1);
        EXPECT_FALSE(Screen().SetRequestedResolution()) << "nothing pending";

        PlayerLoopCallbacks::NativeCallback update = GetPlayerLoopEntryCallback(PlayerLoopEntry::kUpdateResolution);
        ASSERT_NE(update, nullptr);
        // A value of -1 leaves that part unrequested, and one real value is enough to make a
        // request pending.
        Screen().RequestResolution(-1, -1, -1, 30);  // only a refresh rate pending
        EXPECT_TRUE(Screen().SetRequestedResolution());
        EXPECT_FALSE(Screen().SetRequestedResolution()) << "applied once, then idle";

        // This request is applied through the registered loop callback instead of a direct call.
        // 600 x 800 is already portrait like the view, so it is not swapped.
        Screen().RequestResolution(600, 800, 1, -1);
        update();
        EXPECT_FALSE(Screen().SetRequestedResolution()) << "the entry applied it";
        EXPECT_EQ(g_ViewInfo.requestedWidth, 600) << "the host still reads the request";
    }

    // The player's frame draws its cameras through the render manager, and
    // an on-screen camera's rectangle is the screen's current size; both
    // hooks go with the screen manager.
    TEST_F(ScreenManagerIPhoneTest, CamerasRenderThroughTheRenderManagerAtTheScreensSize)
    {
        // The setter returns what was installed, so the hooks are read by swapping in an empty set
        // and putting the old one straight back.
        PlayerRenderServices render = SetPlayerRenderServices(PlayerRenderServices());
        SetPlayerRenderServices(render);
        EXPECT_NE(render.renderCameras, nullptr);
        EXPECT_NE(render.renderOffscreenCameras, nullptr);
        ZeltoReportResizeView(1170, 2532, 1);
        ASSERT_NE(GetRenderTargetEnvironment().getScreenSize, nullptr);
        // Start at -1 so that a callback that writes nothing fails the checks below.
        int width = -1, height = -1;
        GetRenderTargetEnvironment().getScreenSize(width, height);
        EXPECT_EQ(width, Screen().GetWidth());
        EXPECT_EQ(height, Screen().GetHeight());
        EXPECT_GT(width, 0);
        EXPECT_GT(height, width) << "portrait, as reported";

        ReleaseScreenManager();
        render = SetPlayerRenderServices(PlayerRenderServices());
        SetPlayerRenderServices(render);
        EXPECT_EQ(render.renderCameras, nullptr);
        EXPECT_EQ(render.renderOffscreenCameras, nullptr);
        EXPECT_EQ(GetRenderTargetEnvironment().getScreenSize, nullptr);
        InitScreenManager();
    }

    // Only -1 is kept as a setting: it turns the idle timer off and reads back as -1. Every other
    // value in the table, 300 included, turns the timer on and reads back as 15. State carries
    // over from row to row, so the second -1 also checks switching the timer off again.
    TEST_F(ScreenManagerIPhoneTest, ScreenTimeoutDrivesTheIdleTimer)
    {
        struct Case { int set; int read; bool idleTimer; };
        const Case cases[] = {{-1, -1, false}, {0, 15, true}, {-2, 15, true}, {-1, -1, false}, {300, 15, true}};
        for (const Case& c : cases)
        {
            Screen().SetScreenTimeout(c.set);
            EXPECT_EQ(Screen().GetScreenTimeout(), c.read) << c.set;
            EXPECT_EQ(IsIdleTimerEnabled(), c.idleTimer);
        }
    }

    TEST_F(ScreenManagerIPhoneTest, SetScreenOrientationIsRefused)
    {
        ZeltoReportResizeView(1170, 2532, 1);
        ScopedLogCapture log;
        // The call only logs. The orientation changes when the host reports a view, and a wish for
        // another one goes through RequestOrientation.
        Screen().SetScreenOrientation(kLandscapeLeft);
        EXPECT_EQ(Screen().GetScreenOrientation(), kPortrait);
        EXPECT_TRUE(log.Contains("DO NOT CALL ScreenManagerIPhone::SetScreenOrientation"));
    }

    TEST_F(ScreenManagerIPhoneTest, PlatformEventsAreDeliveredOnceAndPauseAndResumeExcludeEachOther)
    {
        PlayerLoopCallbacks::NativeCallback deliver = GetPlayerLoopEntryCallback(PlayerLoopEntry::kDeliverIosPlatformEvents);
        ASSERT_NE(deliver, nullptr);

        ZeltoWillPause();  // running -> schedules will-pause through the queue
        EXPECT_TRUE(iphone::IsPauseScheduled());
        // Makes the player count as paused, so the resume below is held back by the undelivered
        // pause alone. The same state lets the second resume through after delivery.
        SetPlayerPauseDirect(kPlayerPaused);
        ZeltoWillResume();
        EXPECT_FALSE(iphone::IsResumeScheduled()) << "a resume while a pause is pending raises nothing";

        // Delivery clears the scheduled pause, and that is what allows a resume to be scheduled.
        deliver();
        EXPECT_FALSE(iphone::IsPauseScheduled());
        ZeltoWillResume();
        EXPECT_TRUE(iphone::IsResumeScheduled());
        iphone::ShouldFireDisplaysUpdated();
        deliver();
        EXPECT_FALSE(iphone::IsResumeScheduled());
    }

    // What the player hands script code: the pushes it made, as lists.
    struct Push
    {
        std::vector<const void*> handles;
        bool announced = false;
    };
    std::vector<Push> s_Pushes;
    // Stands in for the push into script code. It copies the handles, so a recorded push does not
    // depend on the caller's array staying alive.
    bool RecordPush(const void* const* handles, size_t count, bool announceChange)
    {
        s_Pushes.push_back({std::vector<const void*>(handles, handles + count), announceChange});
        return true;
    }
    // Made-up addresses that the test only compares and never dereferences.
    const void* Handle(uintptr_t value) { return reinterpret_cast<const void*>(value); }

    // A display list the host reports reaches script code in the next
    // frame's early update, in cache order, announced; a frame without a
    // report pushes nothing.
    TEST_F(ScreenManagerIPhoneTest, AReportedDisplayListIsPushedToScriptsInTheNextEarlyUpdate)
    {
        // The display cache is global. It has to start empty for the first reported display to
        // land in slot 0.
        ResetDisplayCacheForTests();
        s_Pushes.clear();
        const DisplayListPusher previous = SetDisplayListPusherForTests(&RecordPush);
        PlayerLoopCallbacks::NativeCallback deliver = GetPlayerLoopEntryCallback(PlayerLoopEntry::kDeliverIosPlatformEvents);
        ASSERT_NE(deliver, nullptr);

        void* first[] = {reinterpret_cast<void*>(0xa0), reinterpret_cast<void*>(0xb0)};
        ZeltoUpdateDisplayListCache(first, 2);
        EXPECT_TRUE(s_Pushes.empty()) << "nothing before the frame";
        deliver();
        ASSERT_EQ(1u, s_Pushes.size());
        EXPECT_EQ((std::vector<const void*>{Handle(0xa0), Handle(0xb0)}), s_Pushes[0].handles);
        EXPECT_TRUE(s_Pushes[0].announced);

        deliver();
        EXPECT_EQ(1u, s_Pushes.size()) << "no report, no push";

        // A display that went keeps its slot, emptied.
        void* second[] = {reinterpret_cast<void*>(0xb0)};
        ZeltoUpdateDisplayListCache(second, 1);
        deliver();
        ASSERT_EQ(2u, s_Pushes.size());
        // 0xb0 keeps index 1 although it is now the only display reported, so an index script code
        // already holds still means the same display.
        EXPECT_EQ((std::vector<const void*>{nullptr, Handle(0xb0)}), s_Pushes[1].handles);
        EXPECT_TRUE(s_Pushes[1].announced);

        // The load-time push: the same list, not announced.
        EXPECT_TRUE(PushDisplayCacheToScripts(false));
        ASSERT_EQ(3u, s_Pushes.size());
        EXPECT_EQ(s_Pushes[1].handles, s_Pushes[2].handles);
        EXPECT_FALSE(s_Pushes[2].announced);

        // Without the screen manager the host's report schedules nothing.
        ReleaseScreenManager();
        ZeltoUpdateDisplayListCache(first, 2);
        // Swapping in an empty host returns the installed one, whose update hook must be gone
        // after the release.
        EXPECT_FALSE(SetZeltoDisplayHost(ZeltoDisplayHost()).displaysUpdated != nullptr);
        InitScreenManager();
        SetDisplayListPusherForTests(previous);
        ResetDisplayCacheForTests();
    }

    TEST_F(ScreenManagerIPhoneTest, InitInstallsAndReleaseRemovesTheEntriesAndHooks)
    {
        EXPECT_NE(GetScreenManagerPtr(), nullptr);
        EXPECT_NE(GetPlayerLoopEntryCallback(PlayerLoopEntry::kProcessMouseInWindow), nullptr);
        EXPECT_NE(GetPlayerLoopEntryCallback(PlayerLoopEntry::kDeliverIosPlatformEvents), nullptr);
        ScreenManager* first = GetScreenManagerPtr();
        InitScreenManager();
        EXPECT_EQ(GetScreenManagerPtr(), first) << "a second init does nothing";

        ReleaseScreenManager();
        EXPECT_EQ(GetScreenManagerPtr(), nullptr);
        EXPECT_EQ(GetPlayerLoopEntryCallback(PlayerLoopEntry::kProcessMouseInWindow), nullptr);
        EXPECT_EQ(GetPlayerLoopEntryCallback(PlayerLoopEntry::kDeliverIosPlatformEvents), nullptr);
        EXPECT_EQ(GetPlayerLoopEntryCallback(PlayerLoopEntry::kUpdateResolution), nullptr);
        // The swap reads the installed services, and they are put back two lines later so the
        // check leaves no trace.
        PlayerLifecycleServices lifecycle = SetPlayerLifecycleServices(PlayerLifecycleServices());
        EXPECT_EQ(lifecycle.allowCursorLock, nullptr);
        SetPlayerLifecycleServices(lifecycle);
        ReleaseScreenManager();  // nothing to release
        InitScreenManager();
    }

    bool s_MouseKnown = false;
    float s_MouseX = 0, s_MouseY = 0;
    // Writes the coordinates even when it reports the position as unknown, so a caller has to go
    // by the return value.
    bool Mouse(float& x, float& y)
    {
        x = s_MouseX;
        y = s_MouseY;
        return s_MouseKnown;
    }

    TEST_F(ScreenManagerIPhoneTest, CursorInsideWindowAndLockCommit)
    {
        ZeltoReportResizeView(100, 200, 1);
        // Takes the installed services out, changes one field and puts them back, which keeps the
        // fixture's rotation callback.
        ScreenManagerServices services = SetScreenManagerServices(ScreenManagerServices());
        services.getMousePosition = &Mouse;
        SetScreenManagerServices(services);
        struct Case { bool known; float x, y; bool inside; };
        // The window is half-open, from 0 up to but not including the width and height: 99.5 is
        // inside a width of 100, and 100 is not. The last row has coordinates inside the window
        // but an unknown position, which counts as outside.
        const Case cases[] = {{true, 0, 0, true}, {true, 99.5f, 199.5f, true}, {true, 100, 10, false},
                              {true, -0.5f, 10, false}, {true, 10, 200, false}, {false, 10, 10, false}};
        for (const Case& c : cases)
        {
            s_MouseKnown = c.known;
            s_MouseX = c.x;
            s_MouseY = c.y;
            GetPlayerLoopEntryCallback(PlayerLoopEntry::kProcessMouseInWindow)();
            EXPECT_EQ(Screen().GetCursorInsideWindow(), c.inside) << c.x << "," << c.y;
        }

        // The requested lock and the committed one are separate. Disallow reasons are bits, and
        // the commit is 0 while any is set: 4 alone, then 4 and 1, then 1, then none. The lock
        // then returns to 1 without being requested again.
        Screen().SetLockCursor(1);
        EXPECT_EQ(Screen().GetCommittedLockCursor(), 1);
        Screen().SetAllowCursorLock(false, 4);
        EXPECT_EQ(Screen().GetCommittedLockCursor(), 0) << "a disallow reason unlocks";
        Screen().SetAllowCursorLock(false, 1);
        Screen().SetAllowCursorLock(true, 4);
        EXPECT_EQ(Screen().GetCommittedLockCursor(), 0) << "one reason is still set";
        Screen().SetAllowCursorLock(true, 1);
        EXPECT_EQ(Screen().GetCommittedLockCursor(), 1);
    }

    TEST_F(ScreenManagerIPhoneTest, TheBlitTextureIsMadeOnceAndHidden)
    {
        EnsureObjectSystemInitialized();
        LowerResBlitTexture* texture = Screen().GetBlitTexture();
        ASSERT_NE(texture, nullptr);
        EXPECT_EQ(Screen().GetBlitTexture(), texture);
        EXPECT_EQ(int(texture->GetHideFlags()), 61);
        // Destroyed behind the screen manager's back, so the next call has to notice that its
        // texture is gone.
        DestroySingleObject(texture);
        LowerResBlitTexture* again = Screen().GetBlitTexture();
        ASSERT_NE(again, nullptr) << "a destroyed texture is made again, never handed out dangling";
        DestroySingleObject(again);
    }
}
} // namespace ScreenManagerIPhoneTestsFile
