#pragma once
// The host layer's application controller: it starts the engine, creates
// the rendering view and its view controllers, turns the application's
// life-cycle events into engine pause, focus and surface actions, drives
// one engine frame per display-link tick, posts the host layer's
// notifications, and shuts the engine down.
//
// It is never the process's application delegate: the host interface
// (Libraries/Plugins/iOS) creates it and calls, in this order,
// ZeltoInitialize, Create, applicationDidFinishLaunchingWithOptions and
// applicationDidBecomeActive, then forwards the host's life-cycle events.
// The library creates no window: the host takes zeltoView() and places it
// in its own hierarchy.
//
// Start: the first applicationDidBecomeActive posts startZelto to the next
// turn of the main run loop (uikit::RunLoop::Main()), which starts the
// engine's graphics, loads the first scene, shows the view and creates the
// display link; the host (or a test) turns the loop.
//
// The periphery follows the same life cycle: ZeltoInitialize installs the
// crash handler, the engine's motion-sensor start and the sensor and game
// controller polls of its input step; the launch makes the keyboard
// delegate and the loading indicator (released when the game shows);
// repaint releases hardware keys no longer seen; becoming active again
// resumes a full-screen video the system paused; the clean-up destroys the
// keyboard delegate, stops the sensors and removes the crash handler.
//
// One engine per process: Create refuses (logs, returns null) while a
// controller exists, and when the engine runtime is not running (the
// runtime never restarts after its clean-up); a new controller starts with
// fresh start flags.
//
// Quit: the engine cleans itself up and asks the host to quit; the
// controller calls the quit handler (without one it logs: the library never
// ends the process) and releases itself in the next run-loop turn.
//
// Programming errors (wrong call order) print "Assertion failed: ..." with
// the fixed message and go on with the value at hand.
//
// Threads: main thread only, except callbackPresent (the present thread).
#include "Runtime/GfxDevice/metal/MetalHost.h"
#include "Classes/Zelto/DisplaySurface.h"
#include "Platform/UIKit/Geometry.h"

#include <any>
#include <array>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace uikit { class DisplayLink; class View; class ViewController; class Window; }
namespace eagl { class Context; }
class ZeltoView;
class DisplayConnection;
class RenderPluginDelegate;

// The frame statistics the graphics device passes with its present; the
// host layer only hands it on.
// ZeltoFrameStats: the record the engine's Metal device hands to the present
// callback (Runtime/GfxDevice/metal/MetalHost.h).

extern const char* const kZeltoWillFinishLaunchingWithOptions;
extern const char* const kZeltoDidReceiveLocalNotification;
extern const char* const kZeltoOnOpenURL;
extern const char* const kZeltoHandleEventsForBackgroundURLSession;
extern const char* const kZeltoViewWillLayoutSubviews;
extern const char* const kZeltoViewDidLayoutSubviews;
extern const char* const kZeltoViewWillAppear;
extern const char* const kZeltoViewDidAppear;
extern const char* const kZeltoViewWillDisappear;
extern const char* const kZeltoViewDidDisappear;
extern const char* const kZeltoDidQuit;
extern const char* const kZeltoDidUnload;
extern const char* const kZeltoDidRegisterForRemoteNotificationsWithDeviceToken;
extern const char* const kZeltoDidFailToRegisterForRemoteNotificationsWithError;
extern const char* const kZeltoDidReceiveRemoteNotification;
extern const char* const kZeltoInterfaceWillChangeOrientation;
extern const char* const kZeltoInterfaceDidChangeOrientation;

class ZeltoAppController : public std::enable_shared_from_this<ZeltoAppController>
{
public:
    // The one controller of the process, or null (refused, see above).
    static std::shared_ptr<ZeltoAppController> Create();
    virtual ~ZeltoAppController();
    ZeltoAppController(const ZeltoAppController&) = delete;
    ZeltoAppController& operator=(const ZeltoAppController&) = delete;

    // ---- life cycle ----
    bool applicationDidFinishLaunchingWithOptions(const std::map<std::string, std::any>& options = {});
    void applicationDidBecomeActive();
    void applicationWillResignActive();
    void applicationWillEnterForeground();
    void applicationDidEnterBackground();
    void applicationDidReceiveMemoryWarning();
    void applicationWillTerminate();
    void startZelto();
    bool applicationWillFinishLaunchingWithOptions(const std::map<std::string, std::any>& options);
    void applicationDidReceiveLocalNotification(const std::any& notification);
    // Posts "kZeltoOnOpenURL" with "url" and, when given, "sourceApplication"
    // and "annotation".
    bool applicationOpenURL(const std::string& url, const std::optional<std::string>& sourceApplication,
                            const std::optional<std::any>& annotation);
    void applicationHandleEventsForBackgroundURLSession(const std::string& identifier, std::function<void()> completion);
    int applicationSupportedInterfaceOrientationsForWindow(const uikit::Window* window) const;
    void applicationWillChangeStatusBarOrientation(int orientation);
    void addSnapshotViewController();
    void removeSnapshotViewController();

    // Hooks a subclass may use.
    virtual void shouldAttachRenderDelegate() {}
    virtual void preStartZelto() {}
    virtual std::shared_ptr<ZeltoView> createZeltoView();
    virtual std::shared_ptr<uikit::View> createSnapshotView() { return nullptr; }
    virtual void willStartWithViewController(const std::shared_ptr<uikit::ViewController>& controller);
    virtual void willTransitionToViewController(const std::shared_ptr<uikit::ViewController>&,
                                                const std::shared_ptr<uikit::ViewController>&)
    {
    }
    virtual void didTransitionToViewController(const std::shared_ptr<uikit::ViewController>& to,
                                               const std::shared_ptr<uikit::ViewController>& from);

    // ---- rendering ----
    void createDisplayLink();
    void destroyDisplayLink();
    void processTouchEvents();
    void repaintDisplayLink();
    void repaint();
    void callbackGfxInited();
    void callbackPresent(const ZeltoFrameStats* stats);
    void callbackFramerateChange(int framesPerSecond);
    void selectRenderingAPI();
    int renderingAPI() const;

    // ---- views and orientation ----
    void updateAppOrientation(int interfaceOrientation);
    std::shared_ptr<uikit::ViewController> createZeltoViewControllerDefault();
    std::shared_ptr<uikit::ViewController> createZeltoViewControllerForOrientation(int orientation);
    std::shared_ptr<uikit::ViewController> createRootViewController();
    std::shared_ptr<uikit::ViewController> createRootViewControllerForOrientation(int orientation);
    std::shared_ptr<uikit::ViewController> topMostController() const;
    void createUI();
    void showGameUI();
    void transitionToViewController(const std::shared_ptr<uikit::ViewController>& controller);
    void interfaceWillChangeOrientationTo(int orientation);
    void interfaceDidChangeOrientationFrom(int orientation);
    void executeForEveryViewController(const std::function<void(uikit::ViewController&)>& block);
    void checkOrientationRequest();
    void orientInterface(int orientation);
    void orientZelto(int orientation) { orientInterface(orientation); }

    // ---- accessors ----
    bool paused() const;
    void setPaused(bool paused);
    const std::shared_ptr<uikit::Window>& window() const { return m_Window; }
    // Ignores its argument: the library has no window.
    void setWindow(const std::shared_ptr<uikit::Window>&) {}
    const std::shared_ptr<ZeltoView>& zeltoView() const { return m_ZeltoView; }
    uikit::DisplayLink* zeltoDisplayLink() const { return m_DisplayLink.get(); }
    const std::shared_ptr<uikit::View>& rootView() const { return m_RootView; }
    const std::shared_ptr<uikit::ViewController>& rootViewController() const { return m_RootController; }
    const std::shared_ptr<DisplayConnection>& mainDisplay() const { return m_MainDisplay; }
    int interfaceOrientation() const { return m_CurOrientation; }
    const std::shared_ptr<RenderPluginDelegate>& renderDelegate() const { return m_RenderDelegate; }
    void setRenderDelegate(std::shared_ptr<RenderPluginDelegate> delegate) { m_RenderDelegate = std::move(delegate); }
    const std::function<void()>& quitHandler() const { return m_QuitHandler; }
    void setQuitHandler(std::function<void()> handler) { m_QuitHandler = std::move(handler); }
    const std::array<std::shared_ptr<uikit::ViewController>, 5>& viewControllerForOrientation() const
    {
        return m_ViewControllerForOrientation;
    }

protected:
    ZeltoAppController();

private:
    std::shared_ptr<ZeltoView> m_ZeltoView;
    std::unique_ptr<uikit::DisplayLink> m_DisplayLink;
    std::shared_ptr<uikit::Window> m_Window;
    std::shared_ptr<uikit::View> m_RootView;
    std::shared_ptr<uikit::ViewController> m_RootController;
    std::shared_ptr<uikit::ViewController> m_SnapshotViewController;
    std::shared_ptr<DisplayConnection> m_MainDisplay;
    std::array<std::shared_ptr<uikit::ViewController>, 5> m_ViewControllerForOrientation;
    int m_CurOrientation = 0;
    std::shared_ptr<RenderPluginDelegate> m_RenderDelegate;
    std::function<void()> m_QuitHandler;
};

// The controller, or null.
ZeltoAppController* GetAppController();

// Posts on the default centre with the controller (or the root view
// controller) as object.
void AppController_SendNotification(const char* name);
void AppController_SendNotificationWithArg(const char* name, std::any userInfo);
void AppController_SendZeltoViewControllerNotification(const char* name);

// Installs the host callbacks, the crash and log set-up, and starts the
// engine runtime with the arguments; the runtime's start-up result (0 on
// success; a second start is refused with kZeltoStartupOutOfOrder).
int ZeltoInitialize(int argc, char** argv);
void ZeltoInitTrampoline();
void ZeltoCleanupTrampoline();
std::shared_ptr<uikit::ViewController> ZeltoGetGLViewController();
std::shared_ptr<uikit::View> ZeltoGetGLView();
std::shared_ptr<uikit::Window> ZeltoGetMainWindow();
int ZeltoCurrentOrientation();
void ZeltoDestroyDisplayLink();

extern "C"
{
    int ZeltoSelectedRenderingAPI();
    void ZeltoRepaint();
    void ZeltoGfxInitedCallback();
    void ZeltoPresentContextCallback(const ZeltoFrameStats* stats);
    void ZeltoFramerateChangeCallback(int framesPerSecond);
    void ZeltoInitMainScreenRenderingCallback();
    void ZeltoNotifyHideHomeButtonChange();
    void ZeltoNotifyDeferSystemGesturesChange();

    bool ZeltoiOS81orNewer();
    bool ZeltoiOS82orNewer();
    bool ZeltoiOS90orNewer();
    bool ZeltoiOS91orNewer();
    bool ZeltoiOS100orNewer();
    bool ZeltoiOS101orNewer();
    bool ZeltoiOS102orNewer();
    bool ZeltoiOS103orNewer();
    bool ZeltoiOS110orNewer();
    bool ZeltoiOS111orNewer();
    bool ZeltoiOS112orNewer();
    bool ZeltoiOS130orNewer();
}
// The main display's engine colour and depth surfaces (null until the
// engine makes surfaces over host buffers: it renders into
// EngineBackbuffer), and the Metal queues of the main display's record.
RenderSurfaceBase* ZeltoBackbufferColor();
RenderSurfaceBase* ZeltoBackbufferDepth();
std::shared_ptr<mtl::CommandQueue> ZeltoGetMetalCommandQueue();
std::shared_ptr<mtl::CommandQueue> ZeltoGetMetalDrawableCommandQueue();

// The context of the successful OpenGL ES probe: the data context the
// display contexts share objects with (the engine's data context once the
// engine's OpenGL ES device exists).
eagl::Context* ZeltoGetDataContextEAGL();

namespace zelto
{
// How the rendering-API probes answer (tests); null members: the real
// probes (Metal's fails here: no Metal framework exists).
struct RenderingAPIProbes
{
    bool (*metal)() = nullptr;
    bool (*gles)(int api) = nullptr;
};
RenderingAPIProbes SetRenderingAPIProbes(const RenderingAPIProbes& probes);
// Forgets the chosen API, the probe context and the host-layer flags
// (tests; a process chooses once).
void ResetRenderingForTests();
} // namespace zelto
