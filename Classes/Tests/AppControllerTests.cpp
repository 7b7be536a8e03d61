// The application controller against the platform layers and a recording
// engine: launch, the deferred start, becoming active, resigning,
// termination, quitting, a second engine, and the frame loop's ticks.
#include "Classes/PluginBase/RenderPluginDelegate.h"
#include "Classes/Tests/HostLayerTestSupport.h"
#include "Classes/UI/Keyboard.h"
#include "Classes/UI/KeyCommands.h"
#include "Classes/UI/SplashView.h"
#include "Classes/UI/ZeltoView.h"
#include "Classes/UI/ZeltoViewController.h"
#include "Platform/Foundation/UncaughtException.h"
#include "Platform/UIKit/Application.h"
#include "Platform/UIKit/DisplayLink.h"
#include "Platform/UIKit/Layer.h"
#include "Platform/UIKit/NotificationCenter.h"

#include <gtest/gtest.h>

// Its own namespace: test files share translation units in unity builds.
namespace AppControllerTestsFile
{

namespace
{
    using hostlayertest::HostLayerTest;
    using Calls = std::vector<std::string>;

    // Tests move time by hand: nothing that was deferred, and no display-link tick, happens until
    // a test turns the run loop.
    class AppControllerTest : public HostLayerTest
    {
    protected:
        // Launched and started: the first scene loaded, the link running.
        std::shared_ptr<ZeltoAppController> Started()
        {
            // Launch leaves the graphics start pending; the turn after it is what runs the start.
            std::shared_ptr<ZeltoAppController> controller = Launch();
            Turn();
            // EXPECT rather than ASSERT, because a fatal assertion returns without a value and
            // cannot be used in a function that returns one.
            EXPECT_TRUE(zelto::HostLayerState::Get().zeltoAppReady);
            return controller;
        }
        // One display-link interval later.
        void Tick() { Turn(1.0 / engine.targetFPS); }
    };

    // Checks the recorded calls on both sides of one turn, which separates what launching does at
    // once from what it puts off.
    TEST_F(AppControllerTest, LaunchDefersTheGraphicsStartToTheNextTurn)
    {
        std::shared_ptr<ZeltoAppController> controller = Launch();
        ASSERT_NE(controller, nullptr);
        EXPECT_EQ(engine.calls, (Calls{"initRuntime", "initApplicationNoGraphics"}));
        EXPECT_EQ(GetAppController(), controller.get());
        EXPECT_EQ(ZeltoSelectedRenderingAPI(), 3);
        ASSERT_NE(controller->zeltoView(), nullptr);
        EXPECT_EQ(ZeltoGetGLView(), controller->zeltoView());
        EXPECT_NE(controller->rootViewController(), nullptr);
        EXPECT_EQ(controller->rootViewController()->GetView(), controller->zeltoView());
        // The view and its controller exist already, but the main window and the display link
        // belong to the deferred part.
        EXPECT_EQ(ZeltoGetMainWindow(), nullptr);
        EXPECT_EQ(controller->zeltoDisplayLink(), nullptr);
        EXPECT_FALSE(zelto::HostLayerState::Get().zeltoAppReady);

        // A second activation before the start schedules nothing more.
        controller->applicationDidBecomeActive();
        Turn();
        // One start, although the controller was activated twice before the turn.
        EXPECT_EQ(engine.Count("initApplicationGraphics"), 1u);
        EXPECT_EQ(engine.Count("loadApplication"), 1u);
        EXPECT_TRUE(zelto::HostLayerState::Get().zeltoAppReady);
        ASSERT_NE(controller->zeltoDisplayLink(), nullptr);
        EXPECT_EQ(controller->zeltoDisplayLink()->GetPreferredFramesPerSecond(), 30);
        // The graphics start, then the scene, a first frame that is not
        // shown, one that is, and the player's focus.
        const Calls expected{"initRuntime", "initApplicationNoGraphics", "initApplicationGraphics", "loadApplication", "inputProcess",
                             "playerLoop", "inputProcess", "playerLoop", "focus(1)"};
        EXPECT_EQ(engine.calls, expected);
        // The main display's surface exists at the view's pixel size, and
        // one frame reached the layer.
        ZeltoDisplaySurfaceBase* surface = GetMainDisplaySurface();
        ASSERT_NE(surface, nullptr);
        // Pixels, not points: 375 by 667 points at two pixels a point give 750 by 1334.
        EXPECT_EQ(surface->systemWidth, 750u);
        EXPECT_EQ(surface->systemHeight, 1334u);
        EXPECT_EQ(surface->allowScreenshot, 1);
        // The log above holds two playerLoop calls, yet one present: the first frame was run
        // without being shown.
        EXPECT_EQ(controller->zeltoView()->eaglLayer()->PresentedImage().presentCount, 1u);

        // Later activations do not start again.
        controller->applicationDidBecomeActive();
        Turn();
        EXPECT_EQ(engine.Count("initApplicationGraphics"), 1u);
    }

    TEST_F(AppControllerTest, DisplayLinkTicksDriveOneFrameEach)
    {
        std::shared_ptr<ZeltoAppController> controller = Started();
        // The start has already run and shown frames, so both counters are compared with their
        // values from here, not with zero.
        const int before = engine.frames;
        const uint64_t shown = controller->zeltoView()->eaglLayer()->PresentedImage().presentCount;
        for (int i = 0; i < 5; ++i)
            Tick();
        EXPECT_EQ(engine.frames, before + 5);
        EXPECT_EQ(controller->zeltoView()->eaglLayer()->PresentedImage().presentCount, shown + 5);
        // Half an interval is no tick.
        Turn(0.5 / engine.targetFPS);
        EXPECT_EQ(engine.frames, before + 5);

        // A paused player gets no frames; the link keeps firing.
        engine.paused = 1;
        Tick();
        EXPECT_EQ(engine.frames, before + 5);
        engine.paused = 0;
        // 5 + 1 = 6: the frame skipped while the player was paused is not made up afterwards.
        Tick();
        EXPECT_EQ(engine.frames, before + 6);
    }

    TEST_F(AppControllerTest, ResignAndBecomeActivePauseAndResumeTheEngine)
    {
        std::shared_ptr<ZeltoAppController> controller = Started();
        // The length of the call log; Since(mark) then gives just the calls recorded after this
        // point.
        size_t mark = engine.calls.size();
        controller->applicationWillResignActive();
        // Order matters here: focus goes first, the engine is told of the coming pause, one last
        // frame still runs, and only then is it paused. Pausing earlier would cost that frame,
        // since a paused player gets none.
        EXPECT_EQ(engine.Since(mark), (Calls{"focus(0)", "willPause", "inputProcess", "playerLoop", "pause(1)"}));
        EXPECT_TRUE(zelto::HostLayerState::Get().didResignActive);
        const uint64_t shown = controller->zeltoView()->eaglLayer()->PresentedImage().presentCount;

        // While inactive, ticks do nothing and presents are dropped.
        mark = engine.calls.size();
        // Clears the engine's own pause so that the idle tick below can be put down to the
        // inactive state alone; a paused player would get no frame anyway.
        engine.paused = 0;
        Tick();
        // Compares the count over the whole log with the count over its first mark entries. Equal
        // counts mean the tick added no playerLoop.
        EXPECT_EQ(engine.Count("playerLoop"), size_t(std::count(engine.calls.begin(), engine.calls.begin() + long(mark), "playerLoop")));
        ZeltoPresentContextCallback(nullptr);
        EXPECT_EQ(controller->zeltoView()->eaglLayer()->PresentedImage().presentCount, shown);
        // Puts the pause back, so that the activation below finds the engine as resigning left it.
        engine.paused = 1;

        mark = engine.calls.size();
        controller->applicationDidBecomeActive();
        // Resigning in reverse: the engine is resumed first and focus comes back last.
        EXPECT_EQ(engine.Since(mark), (Calls{"willResume", "pause(0)", "focus(1)"}));
        EXPECT_FALSE(zelto::HostLayerState::Get().didResignActive);
    }

    TEST_F(AppControllerTest, AnEnginePausedBeforeResigningStaysPaused)
    {
        std::shared_ptr<ZeltoAppController> controller = Started();
        engine.paused = 1;
        size_t mark = engine.calls.size();
        controller->applicationWillResignActive();
        // No willPause, no last frame and no pause(1): there is nothing to pause, so focus is all
        // that changes.
        EXPECT_EQ(engine.Since(mark), (Calls{"focus(0)"}));
        mark = engine.calls.size();
        controller->applicationDidBecomeActive();
        // Activation undoes only a pause that resigning made. Without that distinction, a game
        // that had paused itself would start running when the user came back.
        EXPECT_EQ(engine.Since(mark), (Calls{"focus(1)"}));
        EXPECT_EQ(engine.paused, 1);
    }

    TEST_F(AppControllerTest, CustomBackgroundBehaviourOnlyRemovesFocus)
    {
        std::shared_ptr<ZeltoAppController> controller = Started();
        engine.customBackground = true;
        const size_t mark = engine.calls.size();
        // The engine keeps running here, so willPause, the last frame and pause(1) are all absent,
        // while the inactive flag is set as usual.
        controller->applicationWillResignActive();
        EXPECT_EQ(engine.Since(mark), (Calls{"focus(0)"}));
        EXPECT_TRUE(zelto::HostLayerState::Get().didResignActive);
    }

    TEST_F(AppControllerTest, LifeCycleCallsBeforeTheStartOnlySetTheFlags)
    {
        // Launch without a turn: the start is scheduled but has not run, so the engine has no
        // player to pause, resume or clean up.
        std::shared_ptr<ZeltoAppController> controller = Launch();
        const size_t mark = engine.calls.size();
        controller->applicationWillResignActive();
        EXPECT_TRUE(zelto::HostLayerState::Get().didResignActive);
        controller->applicationWillEnterForeground();
        controller->applicationDidEnterBackground();
        controller->applicationWillTerminate();
        EXPECT_TRUE(engine.Since(mark).empty());
        // Even the terminate call leaves the controller in place when the start has not run;
        // compare the next test, where it is released.
        EXPECT_EQ(GetAppController(), controller.get());
    }

    TEST_F(AppControllerTest, TerminateCleansUpAndReleasesTheController)
    {
        std::shared_ptr<ZeltoAppController> controller = Started();
        // Gives the view a parent other than its own window, to show that the clean-up takes it
        // out of whatever window the host put it in.
        auto host = std::make_shared<uikit::Window>(uikit::Rect{{0, 0}, {375, 667}});
        host->AddSubview(controller->zeltoView());
        controller->applicationWillTerminate();
        EXPECT_EQ(engine.calls.back(), "cleanup");
        // The global reference is gone, but the local shared pointer keeps the object alive, so
        // the checks on controller below still read a live object.
        EXPECT_EQ(GetAppController(), nullptr);
        EXPECT_EQ(controller->zeltoDisplayLink(), nullptr);
        EXPECT_FALSE(DisplayManager::Exists());
        EXPECT_TRUE(host->Subviews().empty());
        // The view left the host's window with its geometry.
        EXPECT_EQ(controller->zeltoView()->Bounds().size, (uikit::Size{375, 667}));
        EXPECT_FALSE(zelto::HostLayerState::Get().zeltoAppReady);
    }

    // The host's keys as the engine would get them, on a clock of the
    // test's.
    struct KeyLog
    {
        // One log per process. The callbacks below capture nothing and reach it through this
        // function.
        static KeyLog& Current()
        {
            static KeyLog log;
            return log;
        }
        std::vector<std::string> keys;
        // Seconds, moved only by the test, so the key timeout does not depend on real time or on
        // how far the run loop is turned.
        double now = 50.0;
    };

    TEST_F(AppControllerTest, ThePeripheryStartsWithTheLaunchAndEndsWithTheCleanUp)
    {
        KeyLog& log = KeyLog::Current();
        // The log is static and outlives a test, so keys and clock are reset first.
        log = KeyLog();
        zelto::KeyCommandEngineCalls calls;
        calls.sendKeyboardCommand = [](const uint16_t*, int) {};
        // Records a press as plus and a release as minus before the key code: the letter a, code
        // 97, gives +97 and later -97.
        calls.setKeyboardKeyState = [](int key, bool down) {
            KeyLog::Current().keys.push_back((down ? "+" : "-") + std::to_string(key));
        };
        calls.now = [] { return KeyLog::Current().now; };
        // Puts the former callbacks back from a destructor, so they return even when an ASSERT
        // leaves the test early. Setting the new ones returns the old ones, which is what the
        // initialiser stores.
        struct Restore
        {
            zelto::KeyCommandEngineCalls previous;
            ~Restore() { zelto::SetKeyCommandEngineCalls(previous); }
        } restore{zelto::SetKeyCommandEngineCalls(calls)};
        // Has to be set before Launch, since the indicator is expected as soon as that returns.
        uikit::Application::Shared().SetInfoString("Zelto_LoadingActivityIndicatorStyle", "0");
        // Kept for two comparisons: the handler must differ from this one after the launch and
        // equal it again after the clean-up.
        const foundation::UncaughtExceptionHandler before = foundation::GetUncaughtExceptionHandler();

        std::shared_ptr<ZeltoAppController> controller = Launch();
        ASSERT_NE(controller, nullptr);
        EXPECT_NE(foundation::GetUncaughtExceptionHandler(), before) << "the crash handler comes with the initialisation";
        EXPECT_NE(KeyboardDelegate::Existing(), nullptr) << "the keyboard delegate comes with the launch";
        ASSERT_NE(zelto::CurrentActivityIndicator(), nullptr) << "the loading indicator of the bundle's style";
        EXPECT_EQ(zelto::CurrentActivityIndicator()->parent(), nullptr) << "on the splash view this library does not show";
        Turn();
        EXPECT_EQ(zelto::CurrentActivityIndicator(), nullptr) << "the game shows: the indicator goes";

        // A key held by its command is released by the frame loop half a
        // second after it was last seen.
        KeyboardDelegate::Instance().textInputDone();
        ASSERT_TRUE(controller->zeltoView()->PressKey({u"a", 0}));
        EXPECT_EQ(log.keys, (Calls{"+" + std::to_string('a')}));
        // 0.4 seconds since the key was seen is short of the half second, so the tick runs a frame
        // and releases nothing.
        log.now += 0.4;
        Tick();
        EXPECT_EQ(log.keys.size(), 1u);
        // 0.4 + 0.2 = 0.6 seconds, past the limit. The release comes with the next tick, not with
        // the change of the clock.
        log.now += 0.2;
        Tick();
        EXPECT_EQ(log.keys, (Calls{"+" + std::to_string('a'), "-" + std::to_string('a')}));

        controller->applicationWillTerminate();
        EXPECT_EQ(foundation::GetUncaughtExceptionHandler(), before) << "the clean-up removes the crash handler";
        EXPECT_EQ(KeyboardDelegate::Existing(), nullptr) << "and the keyboard delegate";
    }

    TEST_F(AppControllerTest, QuitCallsTheHandlerAndReleasesTheControllerNextTurn)
    {
        std::shared_ptr<ZeltoAppController> controller = Started();
        int quits = 0;
        controller->setQuitHandler([&] { ++quits; });
        // The hook stays installed for later frames, so this flag keeps the quit to a single
        // request.
        bool quitOnce = true;
        engine.duringFrame = [&] {
            if (!quitOnce)
                return;
            quitOnce = false;
            // What the engine's loop does on a quit request.
            engine.running = false;
            uikit::NotificationCenter::Default().Post(kZeltoDidQuit);
            engine.host.requestQuit(engine.host.userData);
        };
        int didQuit = 0;
        // Only its address matters: it is the key under which the subscription is added and
        // removed.
        const int observer = 0;
        uikit::NotificationCenter::Default().AddObserver(&observer, kZeltoDidQuit, [&](const uikit::Notification&) { ++didQuit; });
        Tick();
        EXPECT_EQ(quits, 1);
        EXPECT_EQ(didQuit, 1);
        // The quit handler has run inside the frame, but the controller is still there, as its own
        // frame code is on the stack. Its release waits for the next turn.
        EXPECT_EQ(GetAppController(), controller.get());
        Turn();
        EXPECT_EQ(GetAppController(), nullptr);
        const int frames = engine.frames;
        Tick();
        EXPECT_EQ(engine.frames, frames);
        // The lambda refers to didQuit on this stack frame, so it must not stay subscribed once
        // the test returns.
        uikit::NotificationCenter::Default().RemoveObserver(&observer);
    }

    // At the screen's full rate each tick also turns the run loop for
    // pending input, which may run the clean-up a quit posted during the
    // same frame: the link and controller must survive their own tick.
    TEST_F(AppControllerTest, QuitDuringAFullRateFrameEndsCleanly)
    {
        // Rate, processor count and reset come before Started, because the start is what works out
        // whether ticks accept input. A rate equal to the screen's maximum and more than one
        // processor are needed.
        engine.targetFPS = 60;
        uikit::Device::Current().cpuCount = 4;
        zelto::ResetDeviceSettingsForTests();
        std::shared_ptr<ZeltoAppController> controller = Started();
        // Without this flag the tick would not turn the run loop inside itself, and the test would
        // pass without reaching the case it is for.
        ASSERT_TRUE(zelto::HostLayerState::Get().enableRunLoopAcceptInput);
        int quits = 0;
        controller->setQuitHandler([&] { ++quits; });
        engine.duringFrame = [&] {
            engine.duringFrame = nullptr;
            engine.running = false;
            engine.host.requestQuit(engine.host.userData);
        };
        Turn(1.0 / 60);
        Turn();
        EXPECT_EQ(quits, 1);
        EXPECT_EQ(GetAppController(), nullptr);
        EXPECT_EQ(controller->zeltoDisplayLink(), nullptr);
        const int frames = engine.frames;
        // A full second is sixty intervals at this rate; a link that was still running would show
        // up as new frames.
        Turn(1.0);
        EXPECT_EQ(engine.frames, frames);
    }

    TEST_F(AppControllerTest, ASecondEngineIsRefusedWhileOneRunsAndStartsFreshAfter)
    {
        std::shared_ptr<ZeltoAppController> first = Started();
        // Shaped like the arguments of main: a writable string and an array closed by a null
        // pointer.
        char program[] = "host";
        char* argv[] = {program, nullptr};
        // The runtime refuses a second start; so does the controller.
        EXPECT_EQ(ZeltoInitialize(1, argv), int(kZeltoStartupOutOfOrder));
        EXPECT_EQ(ZeltoAppController::Create(), nullptr);
        // A refused Create must not disturb the running controller, so the global one is still the
        // first.
        EXPECT_EQ(GetAppController(), first.get());
        EXPECT_TRUE(zelto::HostLayerState::Get().zeltoAppReady);

        first->applicationWillTerminate();
        // The runtime does not come back after its clean-up: refused too.
        EXPECT_EQ(ZeltoAppController::Create(), nullptr);

        // An engine that can start again gets a controller with fresh start
        // flags: its activation schedules the start anew.
        engine.running = true;
        std::shared_ptr<ZeltoAppController> second = ZeltoAppController::Create();
        ASSERT_NE(second, nullptr);
        EXPECT_FALSE(zelto::HostLayerState::Get().startZeltoScheduled);
        // A rendering API can be chosen once, and a second choice is refused; the reset lets the
        // second launch choose again.
        zelto::ResetRenderingForTests();
        second->applicationDidFinishLaunchingWithOptions();
        second->applicationDidBecomeActive();
        EXPECT_TRUE(zelto::HostLayerState::Get().startZeltoScheduled);
        Turn();
        // The log runs across both engines: one start from the first controller and one from the
        // second.
        EXPECT_EQ(engine.Count("initApplicationGraphics"), 2u);
        EXPECT_TRUE(zelto::HostLayerState::Get().zeltoAppReady);
    }

    TEST_F(AppControllerTest, StartZeltoTwiceIsReportedAndChangesNothing)
    {
        std::shared_ptr<ZeltoAppController> controller = Started();
        const size_t mark = engine.calls.size();
        testing::internal::CaptureStdout();
        controller->startZelto();
        const std::string out = testing::internal::GetCapturedStdout();
        // The report goes to standard output, hence the capture around the call. Searching for
        // part of the text leaves the rest of the message free to change.
        EXPECT_NE(out.find("called after Zelto has been initialized"), std::string::npos);
        EXPECT_TRUE(engine.Since(mark).empty());
    }

    TEST_F(AppControllerTest, RenderingAPIChoiceTable)
    {
        // One case: the list the engine offers, in order of preference, which probes succeed, and
        // the API that must come out, with 0 for none.
        struct Row
        {
            std::vector<int> apis;
            bool metal, gles3, gles2;
            int expected;
        };
        // Static so that the probe lambdas, which capture nothing, can read them; the loop sets
        // them afresh for each row.
        static bool s_Metal, s_Gles3, s_Gles2;
        const Row rows[] = {
            {{4, 3}, false, true, true, 3},   // no Metal here: the next listed API
            {{4, 3}, true, true, true, 4},    // the first probe that succeeds wins
            {{2}, false, true, true, 2},
            {{3, 2}, false, false, true, 2},
            {{1, 5, 4}, false, true, true, 0}, // only one known, and it fails
            {{5, 6, 7, 4}, true, true, true, 0}, // the fourth entry is never read
            {{}, true, true, true, 0},
        };
        zelto::SetRenderingAPIProbes({[] { return s_Metal; }, [](int api) { return api == 3 ? s_Gles3 : s_Gles2; }});
        char program[] = "host";
        char* argv[] = {program, nullptr};
        // Once for the whole table; the loop makes and ends a controller for each row.
        ZeltoInitialize(1, argv);
        for (const Row& row : rows)
        {
            zelto::ResetRenderingForTests();
            engine.apis = row.apis;
            s_Metal = row.metal;
            s_Gles3 = row.gles3;
            s_Gles2 = row.gles2;
            std::shared_ptr<ZeltoAppController> controller = ZeltoAppController::Create();
            ASSERT_NE(controller, nullptr);
            controller->selectRenderingAPI();
            EXPECT_EQ(ZeltoSelectedRenderingAPI(), row.expected);
            // A second choice after a successful one is refused and keeps
            // the first.
            if (row.expected != 0)
            {
                // Every probe succeeds now, so a choice that was really made again could differ:
                // the first row, which settled on 3, would now give 4.
                s_Gles3 = s_Gles2 = s_Metal = true;
                testing::internal::CaptureStdout();
                controller->selectRenderingAPI();
                EXPECT_NE(testing::internal::GetCapturedStdout().find("called twice"), std::string::npos);
                EXPECT_EQ(ZeltoSelectedRenderingAPI(), row.expected);
            }
            // Ends this row's controller, because Create gives null while another one is running.
            ZeltoCleanupTrampoline();
        }
    }

    TEST_F(AppControllerTest, FrameRateRuleTable)
    {
        // A request of -1 takes the engine's target, as in the rows giving 30 and 90, and a
        // request above the screen's maximum is cut to it, so 120 becomes 60. Input is accepted
        // only when the rate equals the maximum and there is more than one processor: 60 of 60
        // with eight qualifies, 60 of 60 with one does not, nor does 90 of 120.
        struct Row
        {
            int request, target, max, cpus;
            int rate;
            bool acceptInput;
        };
        const Row rows[] = {
            {-1, 30, 60, 8, 30, false}, {0, 60, 60, 8, 60, true}, {120, 30, 60, 8, 60, true},
            {60, 30, 60, 1, 60, false}, {45, 30, 60, 4, 45, false}, {-1, 90, 120, 2, 90, false},
        };
        std::shared_ptr<ZeltoAppController> controller = Started();
        for (const Row& row : rows)
        {
            engine.targetFPS = row.target;
            uikit::Screen::Main()->SetMaximumFramesPerSecond(row.max);
            uikit::Device::Current().cpuCount = row.cpus;
            // Makes the device settings be worked out again from the new processor count, so this
            // has to come after that count is set and before the callback uses it.
            zelto::ResetDeviceSettingsForTests();
            ZeltoFramerateChangeCallback(row.request);
            EXPECT_EQ(controller->zeltoDisplayLink()->GetPreferredFramesPerSecond(), row.rate) << row.request;
            EXPECT_EQ(zelto::HostLayerState::Get().enableRunLoopAcceptInput, row.acceptInput) << row.request;
        }
    }

    TEST_F(AppControllerTest, RenderDelegateHearsTheMainDisplayAndEachRecreation)
    {
        // The launch is spelled out step by step here because the delegate has to be set between
        // creating the controller and finishing the launch.
        char program[] = "host";
        char* argv[] = {program, nullptr};
        ZeltoInitialize(1, argv);
        std::shared_ptr<ZeltoAppController> controller = ZeltoAppController::Create();
        auto delegate = std::make_shared<RenderPluginDelegate>();
        std::vector<std::string> heard;
        delegate->onBeforeMainDisplaySurfaceRecreate = [&](RenderingSurfaceParams* params) {
            heard.push_back("before");
            // The delegate may change the request: no depth buffer.
            params->noDepthStencil = 1;
        };
        delegate->onAfterMainDisplaySurfaceRecreate = [&] { heard.push_back("after"); };
        delegate->onFrameResolved = [&] { heard.push_back("resolved"); };
        int active = 0;
        delegate->didBecomeActive = [&](const uikit::Notification&) { ++active; };
        // Set before the turn below, in which the main display comes up and its surface is first
        // created; a delegate set later would miss both.
        controller->setRenderDelegate(delegate);
        controller->applicationDidFinishLaunchingWithOptions();
        controller->applicationDidBecomeActive();
        Turn();
        ASSERT_NE(delegate->mainDisplaySurface, nullptr);
        EXPECT_EQ(delegate->mainDisplaySurface, GetMainDisplaySurface());
        EXPECT_EQ(GetMainDisplaySurface()->noDepthStencil, 1);
        // Zero is the OpenGL name for no renderbuffer, so the delegate's change reached the actual
        // allocation and not just the stored flag.
        EXPECT_EQ(static_cast<ZeltoDisplaySurfaceGLES*>(GetMainDisplaySurface())->depthRB, 0u);
        // Fatal, because the next lines index the list; with fewer entries they would read past
        // its end.
        ASSERT_GE(heard.size(), 3u);
        EXPECT_EQ(heard[0], "before");
        EXPECT_EQ(heard[1], "after");
        EXPECT_EQ(std::count(heard.begin(), heard.end(), "resolved"), 1);
        // The base registered the delegate as a life-cycle listener.
        EXPECT_EQ(uikit::NotificationCenter::Default().SubscriptionCount(static_cast<LifeCycleListener*>(delegate.get())), 1u);
        // The handler has not been called before this post: the activation above came before the
        // turn in which the delegate was registered. One subscription then gives one call.
        uikit::NotificationCenter::Default().Post(uikit::kApplicationDidBecomeActiveNotification);
        EXPECT_EQ(active, 1);
        // The handlers refer to heard and active, which are declared after the controller and so
        // destroyed before it. Terminating here ends the run while they still exist.
        controller->applicationWillTerminate();
    }

    TEST_F(AppControllerTest, OpenURLPostsOnlyWhatItWasGiven)
    {
        std::shared_ptr<ZeltoAppController> controller = Launch();
        std::map<std::string, std::any> info;
        const void* object = nullptr;
        const int observer = 0;
        // The payload is a std::any holding exactly this map type; any_cast throws for another
        // type, which would fail the test.
        uikit::NotificationCenter::Default().AddObserver(&observer, kZeltoOnOpenURL, [&](const uikit::Notification& n) {
            info = std::any_cast<std::map<std::string, std::any>>(n.userInfo);
            object = n.object;
        });
        controller->applicationOpenURL("app://open", std::nullopt, std::nullopt);
        EXPECT_EQ(info.size(), 1u);
        EXPECT_EQ(std::any_cast<std::string>(info.at("url")), "app://open");
        EXPECT_EQ(object, controller.get());
        // Both optional arguments are given this time, so the map has three entries; above, with
        // neither, it held the url alone.
        controller->applicationOpenURL("app://x", std::string("Mail"), std::any(7));
        EXPECT_EQ(info.size(), 3u);
        uikit::NotificationCenter::Default().RemoveObserver(&observer);
    }

    TEST_F(AppControllerTest, StatusBarOrientationForcesItsBitIntoTheMask)
    {
        std::shared_ptr<ZeltoAppController> controller = Launch();
        // 30 is 2 + 4 + 8 + 16, bits one to four. It is the answer when there is no window to ask.
        EXPECT_EQ(controller->applicationSupportedInterfaceOrientationsForWindow(nullptr), 30);
        auto window = std::make_shared<uikit::Window>();
        auto root = std::make_shared<ZeltoPortraitOnlyViewController>();
        window->SetRootViewController(root);
        EXPECT_EQ(controller->applicationSupportedInterfaceOrientationsForWindow(window.get()), 2);
        // Orientation 3 stands for bit 3, which is 8. Joined to the root controller's own 2 it
        // makes 10, so the forced orientation is added and does not replace what the controller
        // allows.
        controller->applicationWillChangeStatusBarOrientation(3);
        EXPECT_EQ(controller->applicationSupportedInterfaceOrientationsForWindow(window.get()), 2 | 8);
        // 35 is 32 + 3, and the mask expected is 8, the same single bit as for 3.
        controller->applicationWillChangeStatusBarOrientation(35);
        EXPECT_EQ(zelto::HostLayerState::Get().forceInterfaceOrientationMask, 8);
    }
} // namespace
} // namespace AppControllerTestsFile
