#include "Classes/Zelto/ZeltoAppController.h"

#include "Classes/UI/Keyboard.h"
#include "Classes/UI/OrientationSupport.h"
#include "Classes/UI/ZeltoView.h"
#include "Classes/Zelto/CrashHandler.h"
#include "Classes/Zelto/DeviceSettings.h"
#include "Classes/Zelto/DisplayManager.h"
#include "Classes/Zelto/EngineEntries.h"
#include "Classes/Zelto/EngineGraphicsLink.h"
#include "Classes/Zelto/HostLayerState.h"
#include "Classes/Zelto/VideoPlayer.h"
#include "Classes/Zelto/ZeltoSensors.h"
#include "Platform/Foundation/HostFolders.h"
#include "Platform/UIKit/Application.h"
#include "Platform/UIKit/DisplayLink.h"
#include "Platform/UIKit/NotificationCenter.h"
#include "Platform/UIKit/RunLoop.h"
#include "Platform/UIKit/View.h"

#include "PlatformDependent/iPhonePlayer/iPhoneInput.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

const char* const kZeltoWillFinishLaunchingWithOptions = "kZeltoWillFinishLaunchingWithOptions";
const char* const kZeltoDidReceiveLocalNotification = "kZeltoDidReceiveLocalNotification";
const char* const kZeltoOnOpenURL = "kZeltoOnOpenURL";
const char* const kZeltoHandleEventsForBackgroundURLSession = "kZeltoHandleEventsForBackgroundURLSession";
const char* const kZeltoViewWillLayoutSubviews = "kZeltoViewWillLayoutSubviews";
const char* const kZeltoViewDidLayoutSubviews = "kZeltoViewDidLayoutSubviews";
const char* const kZeltoViewWillAppear = "kZeltoViewWillAppear";
const char* const kZeltoViewDidAppear = "kZeltoViewDidAppear";
const char* const kZeltoViewWillDisappear = "kZeltoViewWillDisappear";
const char* const kZeltoViewDidDisappear = "kZeltoViewDidDisappear";
const char* const kZeltoDidQuit = "kZeltoDidQuit";
const char* const kZeltoDidUnload = "kZeltoDidUnload";
const char* const kZeltoDidRegisterForRemoteNotificationsWithDeviceToken = "kZeltoDidRegisterForRemoteNotificationsWithDeviceToken";
const char* const kZeltoDidFailToRegisterForRemoteNotificationsWithError = "kZeltoDidFailToRegisterForRemoteNotificationsWithError";
const char* const kZeltoDidReceiveRemoteNotification = "kZeltoDidReceiveRemoteNotification";
const char* const kZeltoInterfaceWillChangeOrientation = "kZeltoInterfaceWillChangeOrientation";
const char* const kZeltoInterfaceDidChangeOrientation = "kZeltoInterfaceDidChangeOrientation";

namespace
{
    std::shared_ptr<ZeltoAppController>& Slot()
    {
        static std::shared_ptr<ZeltoAppController>* slot = new std::shared_ptr<ZeltoAppController>();
        return *slot;
    }

    // The system-version flags, for 8.1, 8.2, 8.3, 9.0, 9.1, 10.0, 10.1,
    // 10.2, 10.3, 11.0, 11.1, 11.2 and 13.0.
    bool s_VersionFlags[13] = {};

    // Compares dotted versions number by number.
    bool VersionNotLower(const std::string& version, int major, int minor)
    {
        int parts[2] = {0, 0};
        size_t at = 0;
        for (int i = 0; i < 2 && at < version.size(); ++i)
        {
            size_t end = at;
            while (end < version.size() && version[end] >= '0' && version[end] <= '9')
                ++end;
            parts[i] = end > at ? std::atoi(version.substr(at, end - at).c_str()) : 0;
            if (end >= version.size() || version[end] != '.')
                break;
            at = end + 1;
        }
        return parts[0] != major ? parts[0] > major : parts[1] >= minor;
    }

    const char* DataBundleDirCallback(void*)
    {
        return ZeltoDataBundleDir();
    }

    void PostNotificationCallback(void*, const char* name)
    {
        if (name != nullptr)
            uikit::NotificationCenter::Default().Post(name, nullptr);
    }

    // The engine cleaned itself up and asks the host to quit.
    void RequestQuitCallback(void*)
    {
        zelto::HostLayerState::Get().didResignActive = true;
        ZeltoAppController* controller = GetAppController();
        if (controller != nullptr && controller->quitHandler())
            controller->quitHandler()();
        else
            std::printf("ZeltoRequestQuit: the host set no quit handler; the engine has stopped and the process goes on\n");
        // The request comes from inside a frame of the display link: the
        // controller and its link go in the next turn of the run loop.
        uikit::RunLoop::Main().Post([] { ZeltoCleanupTrampoline(); });
    }
} // namespace

// ---- creation ------------------------------------------------------------------------

ZeltoAppController::ZeltoAppController() = default;

ZeltoAppController::~ZeltoAppController()
{
    if (m_DisplayLink != nullptr)
        m_DisplayLink->Invalidate();
}

std::shared_ptr<ZeltoAppController> ZeltoAppController::Create()
{
    if (Slot() != nullptr)
    {
        std::printf("ZeltoAppController: an application controller already runs the engine in this process; a second one is "
                    "refused\n");
        return nullptr;
    }
    if (zelto::GetEngineEntries().isRunning() == 0)
    {
        std::printf("ZeltoAppController: the engine runtime is not running (ZeltoInitialize failed, or the engine was cleaned up "
                    "and cannot start again in this process); no application controller is made\n");
        return nullptr;
    }
    std::shared_ptr<ZeltoAppController> controller(new ZeltoAppController());
    Slot() = controller;
    // A new engine run starts from fresh start flags.
    zelto::HostLayerState::Get().ResetStartFlags();
    return controller;
}

ZeltoAppController* GetAppController()
{
    return Slot().get();
}

// ---- life cycle ----------------------------------------------------------------------

bool ZeltoAppController::applicationDidFinishLaunchingWithOptions(const std::map<std::string, std::any>&)
{
    std::printf("-> applicationDidFinishLaunching()\n");
    uikit::Device::Current().generatesOrientationNotifications = true;
    const char* bundle = ZeltoDataBundleDir();
    const int result = zelto::GetEngineEntries().initApplicationNoGraphics(bundle != nullptr ? bundle : "");
    if (result != kZeltoStartupOK)
        std::printf("ZeltoAppController: the engine did not start (%s); the view stays empty\n", ZeltoStartupResultName(result));
    selectRenderingAPI();
    ZeltoRenderingView::InitializeForAPI(zelto::HostLayerState::Get().renderingAPI);
    m_ZeltoView = createZeltoView();
    DisplayManager::Initialize();
    m_MainDisplay = DisplayManager::Instance().mainDisplay();
    m_MainDisplay->createWithWindow(m_Window, m_ZeltoView);
    createUI();
    preStartZelto();
    KeyboardDelegate::Initialize();
    return true;
}

void ZeltoAppController::applicationDidBecomeActive()
{
    std::printf("-> applicationDidBecomeActive()\n");
    removeSnapshotViewController();
    zelto::HostLayerState& state = zelto::HostLayerState::Get();
    const zelto::EngineEntries& engine = zelto::GetEngineEntries();
    if (state.zeltoAppReady)
    {
        if (engine.isPaused() != 0 && !state.wasPausedExternal)
        {
            engine.willResume();
            engine.pause(0);
        }
        // A full-screen video the system paused with the application goes
        // on where it stopped.
        if (state.wasPausedExternal && ZeltoIsFullScreenPlaying())
            TryResumeFullScreenVideo();
        engine.setPlayerFocus(1);
    }
    else if (!state.startZeltoScheduled)
    {
        state.startZeltoScheduled = true;
        std::weak_ptr<ZeltoAppController> self = weak_from_this();
        uikit::RunLoop::Main().Post([self] {
            if (std::shared_ptr<ZeltoAppController> controller = self.lock())
                controller->startZelto();
        });
    }
    state.didResignActive = false;
}

void ZeltoAppController::startZelto()
{
    zelto::HostLayerState& state = zelto::HostLayerState::Get();
    const zelto::EngineEntries& engine = zelto::GetEngineEntries();
    if (state.zeltoAppReady)
    {
        zelto::ReportAssertion("[ZeltoAppController startZelto:] called after Zelto has been initialized");
        return;
    }
    const int graphics = engine.initApplicationGraphics();
    if (graphics != kZeltoStartupOK)
    {
        std::printf("ZeltoAppController: the engine's graphics did not start (%s)\n", ZeltoStartupResultName(graphics));
        return;
    }
    // The graphics device is up: the main display's record, then the
    // device's initialised call, as the device's creation would make them.
    if (!state.renderingInited)
    {
        ZeltoInitMainScreenRenderingCallback();
        ZeltoGfxInitedCallback();
    }
    DisplayManager::Instance().updateDisplayListCacheInZelto();
    const int loaded = engine.loadApplication();
    if (loaded != kZeltoStartupOK)
    {
        std::printf("ZeltoAppController: the first scene did not load (%s)\n", ZeltoStartupResultName(loaded));
        return;
    }
    showGameUI();
    createDisplayLink();
    engine.setPlayerFocus(1);
}

void ZeltoAppController::applicationWillResignActive()
{
    std::printf("-> applicationWillResignActive()\n");
    zelto::HostLayerState& state = zelto::HostLayerState::Get();
    const zelto::EngineEntries& engine = zelto::GetEngineEntries();
    if (state.zeltoAppReady)
    {
        engine.setPlayerFocus(0);
        state.wasPausedExternal = engine.isPaused() != 0;
        if (!state.wasPausedExternal && !engine.useCustomAppBackgroundBehavior())
        {
            engine.willPause();
            repaint();
            engine.pause(1);
            addSnapshotViewController();
        }
    }
    state.didResignActive = true;
}

void ZeltoAppController::applicationWillEnterForeground()
{
    std::printf("-> applicationWillEnterForeground()\n");
    if (zelto::HostLayerState::Get().zeltoAppReady && m_ZeltoView != nullptr)
        m_ZeltoView->recreateRenderingSurfaceIfNeeded();
}

void ZeltoAppController::applicationDidEnterBackground()
{
    std::printf("-> applicationDidEnterBackground()\n");
}

void ZeltoAppController::applicationDidReceiveMemoryWarning()
{
    std::printf("WARNING -> applicationDidReceiveMemoryWarning()\n");
    zelto::GetEngineEntries().lowMemory();
}

void ZeltoAppController::applicationWillTerminate()
{
    std::printf("-> applicationWillTerminate()\n");
    // The clean-up releases the process's hold on this controller.
    std::shared_ptr<ZeltoAppController> keep = shared_from_this();
    if (zelto::HostLayerState::Get().zeltoAppReady)
    {
        zelto::GetEngineEntries().cleanup();
        ZeltoCleanupTrampoline();
    }
}

bool ZeltoAppController::applicationWillFinishLaunchingWithOptions(const std::map<std::string, std::any>& options)
{
    AppController_SendNotificationWithArg(kZeltoWillFinishLaunchingWithOptions, options);
    return true;
}

void ZeltoAppController::applicationDidReceiveLocalNotification(const std::any& notification)
{
    AppController_SendNotificationWithArg(kZeltoDidReceiveLocalNotification, notification);
}

bool ZeltoAppController::applicationOpenURL(const std::string& url, const std::optional<std::string>& sourceApplication,
                                            const std::optional<std::any>& annotation)
{
    std::map<std::string, std::any> info;
    if (!url.empty())
        info["url"] = url;
    if (sourceApplication)
        info["sourceApplication"] = *sourceApplication;
    if (annotation)
        info["annotation"] = *annotation;
    AppController_SendNotificationWithArg(kZeltoOnOpenURL, info);
    return true;
}

void ZeltoAppController::applicationHandleEventsForBackgroundURLSession(const std::string& identifier, std::function<void()> completion)
{
    std::map<std::string, std::any> info;
    info[identifier] = std::move(completion);
    AppController_SendNotificationWithArg(kZeltoHandleEventsForBackgroundURLSession, info);
}

int ZeltoAppController::applicationSupportedInterfaceOrientationsForWindow(const uikit::Window* window) const
{
    if (window != nullptr && window->RootViewController() != nullptr)
        return window->RootViewController()->SupportedInterfaceOrientations() | zelto::HostLayerState::Get().forceInterfaceOrientationMask;
    return 30;
}

void ZeltoAppController::applicationWillChangeStatusBarOrientation(int orientation)
{
    zelto::HostLayerState::Get().forceInterfaceOrientationMask = int(1u << (unsigned(orientation) % 32u));
}

void ZeltoAppController::addSnapshotViewController()
{
    std::weak_ptr<ZeltoAppController> self = weak_from_this();
    uikit::RunLoop::Main().Post([self] {
        std::shared_ptr<ZeltoAppController> me = self.lock();
        if (me == nullptr || !zelto::HostLayerState::Get().didResignActive || me->m_SnapshotViewController != nullptr)
            return;
        std::shared_ptr<uikit::View> view = me->createSnapshotView();
        if (view == nullptr || me->m_RootController == nullptr)
            return;
        me->m_SnapshotViewController = std::make_shared<uikit::ViewController>();
        me->m_SnapshotViewController->SetView(view);
        me->m_RootController->PresentViewController(me->m_SnapshotViewController);
    });
}

void ZeltoAppController::removeSnapshotViewController()
{
    std::weak_ptr<ZeltoAppController> self = weak_from_this();
    uikit::RunLoop::Main().Post([self] {
        std::shared_ptr<ZeltoAppController> me = self.lock();
        if (me == nullptr || me->m_SnapshotViewController == nullptr)
            return;
        if (me->m_SnapshotViewController->PresentedViewController() != nullptr)
        {
            uikit::RunLoop::Main().PostAfter(0.05, [self] {
                if (std::shared_ptr<ZeltoAppController> again = self.lock())
                    again->removeSnapshotViewController();
            });
            return;
        }
        if (me->m_RootController != nullptr)
            me->m_RootController->DismissPresentedViewController();
        me->m_SnapshotViewController = nullptr;
    });
}

bool ZeltoAppController::paused() const
{
    return zelto::GetEngineEntries().isPaused() != 0;
}

void ZeltoAppController::setPaused(bool paused)
{
    zelto::GetEngineEntries().pause(paused ? 1 : 0);
}

// ---- C functions ---------------------------------------------------------------------

void AppController_SendNotification(const char* name)
{
    uikit::NotificationCenter::Default().Post(name, GetAppController());
}

void AppController_SendNotificationWithArg(const char* name, std::any userInfo)
{
    uikit::NotificationCenter::Default().Post(name, GetAppController(), std::move(userInfo));
}

void AppController_SendZeltoViewControllerNotification(const char* name)
{
    uikit::NotificationCenter::Default().Post(name, ZeltoGetGLViewController().get());
}

void ZeltoInitTrampoline()
{
    InitCrashHandling();
    const std::optional<std::string>& version = uikit::Device::Current().systemVersion;
    static const int kVersions[13][2] = {{8, 1},  {8, 2},  {8, 3},  {9, 0},  {9, 1},  {10, 0}, {10, 1},
                                         {10, 2}, {10, 3}, {11, 0}, {11, 1}, {11, 2}, {13, 0}};
    for (int i = 0; i < 13; ++i)
        s_VersionFlags[i] = version && VersionNotLower(*version, kVersions[i][0], kVersions[i][1]);
}

int ZeltoInitialize(int argc, char** argv)
{
    ZeltoInitTrampoline();
    ZeltoHostCallbacks callbacks = {&DataBundleDirCallback, &PostNotificationCallback, &RequestQuitCallback, nullptr};
    // The engine's graphics start-up starts the motion sensors.
    callbacks.startMotionSensors = [](void*) { ZeltoCoreMotionStart(); };
    const zelto::EngineEntries& engine = zelto::GetEngineEntries();
    engine.setHostCallbacks(&callbacks);
    zelto::InstallEngineGraphicsLink();
    // The motion sensors and game controllers are read in the engine's
    // input step.
    static const ZeltoHostInputPolls polls{&ZeltoUpdateGyroData, &ZeltoUpdateAccelerometerData, &ZeltoUpdateJoystickData};
    ZeltoSetHostInputPolls(&polls);
    const int result = engine.initRuntime(argc, argv);
    if (result != kZeltoStartupOK)
        std::printf("ZeltoInitialize: the engine runtime did not start (%s)\n", ZeltoStartupResultName(result));
    // The build's input features: no gyroscope until asked for, stylus
    // touches on.
    ZeltoEnableGyroscope(false);
    ZeltoEnableStylusTouch(true);
    std::signal(SIGPIPE, SIG_IGN);
    return result;
}

void ZeltoCleanupTrampoline()
{
    std::shared_ptr<ZeltoAppController> controller = Slot();
    if (controller != nullptr && controller->zeltoView() != nullptr)
        controller->zeltoView()->RemoveFromSuperview();
    if (controller == nullptr)
        return;
    KeyboardDelegate::Destroy();
    SensorsCleanup();
    DisplayManager::Destroy();
    ZeltoDestroyDisplayLink();
    Slot() = nullptr;
    zelto::HostLayerState::Get().ResetStartFlags();
    // The library leaves the process's exception handling as it found it.
    RemoveCrashHandling();
}

std::shared_ptr<uikit::ViewController> ZeltoGetGLViewController()
{
    ZeltoAppController* controller = GetAppController();
    return controller != nullptr ? controller->rootViewController() : nullptr;
}

std::shared_ptr<uikit::View> ZeltoGetGLView()
{
    ZeltoAppController* controller = GetAppController();
    return controller != nullptr ? std::shared_ptr<uikit::View>(controller->zeltoView()) : nullptr;
}

std::shared_ptr<uikit::Window> ZeltoGetMainWindow()
{
    std::shared_ptr<DisplayConnection> main = GetMainDisplay();
    return main != nullptr ? main->window() : nullptr;
}

int ZeltoCurrentOrientation()
{
    ZeltoAppController* controller = GetAppController();
    return controller != nullptr && controller->zeltoView() != nullptr ? controller->zeltoView()->contentOrientation() : 0;
}

void ZeltoDestroyDisplayLink()
{
    if (ZeltoAppController* controller = GetAppController())
        controller->destroyDisplayLink();
}

extern "C" bool ZeltoiOS81orNewer() { return s_VersionFlags[0]; }
extern "C" bool ZeltoiOS82orNewer() { return s_VersionFlags[1]; }
extern "C" bool ZeltoiOS90orNewer() { return s_VersionFlags[3]; }
extern "C" bool ZeltoiOS91orNewer() { return s_VersionFlags[4]; }
extern "C" bool ZeltoiOS100orNewer() { return s_VersionFlags[5]; }
extern "C" bool ZeltoiOS101orNewer() { return s_VersionFlags[6]; }
extern "C" bool ZeltoiOS102orNewer() { return s_VersionFlags[7]; }
extern "C" bool ZeltoiOS103orNewer() { return s_VersionFlags[8]; }
extern "C" bool ZeltoiOS110orNewer() { return s_VersionFlags[9]; }
extern "C" bool ZeltoiOS111orNewer() { return s_VersionFlags[10]; }
extern "C" bool ZeltoiOS112orNewer() { return s_VersionFlags[11]; }
extern "C" bool ZeltoiOS130orNewer() { return s_VersionFlags[12]; }

extern "C" void ZeltoNotifyHideHomeButtonChange()
{
    // The platform re-reads prefersHomeIndicatorAutoHidden; nothing here
    // caches it.
}

extern "C" void ZeltoNotifyDeferSystemGesturesChange()
{
}
