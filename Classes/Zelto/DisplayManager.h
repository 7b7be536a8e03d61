#pragma once
// Displays: one DisplayConnection per connected screen, owned by the one
// DisplayManager of the process.
//
// A connection ties a screen to a window, a view and a display-surface
// record (OpenGL ES or Metal, DisplaySurface.h) and knows the rendering
// size requested for that screen. The main screen's connection adopts the
// application controller's view (there is no window in this library);
// other screens get a window and a rendering view only when the engine
// first asks about them (EnsureDisplayIsInited).
//
// The manager follows screens as they connect and disconnect (the screen
// notifications), tells the engine which screens exist (at most 8, the
// main screen first), and runs the per-frame steps over every display that
// has a surface.
//
// Ownership: the manager holds its connections (shared); a connection owns
// its surface record and must have destroyed it before it goes (a
// connection destroyed with a live record reports the error and destroys
// the record itself, so nothing leaks).
//
// Threads: connect, disconnect, the ZeltoDisplayManager_ functions and
// surface recreation run on the main thread; startFrameRendering,
// endFrameRendering and present run on the thread of the graphics device's
// present (the render thread in the threaded modes). One lock of the
// manager serialises those walks with the main thread's changes to the
// table and the surfaces, so a disconnect never frees a surface while the
// present thread is presenting it: it waits for the present to finish.
#include "Classes/Zelto/DisplaySurface.h"
#include "Platform/UIKit/Geometry.h"

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace uikit { class Screen; class View; class Window; }

class DisplayConnection
{
public:
    explicit DisplayConnection(uikit::Screen* screen);
    ~DisplayConnection();
    DisplayConnection(const DisplayConnection&) = delete;
    DisplayConnection& operator=(const DisplayConnection&) = delete;

    void createWithWindow(std::shared_ptr<uikit::Window> window, std::shared_ptr<uikit::View> view);
    void createView(bool rendering, bool showRightAway = true);
    void shouldShowWindow(bool show);
    void initRendering();
    void recreateSurface(RenderingSurfaceParams params);
    void destroySurface();
    void present();
    void requestRenderingResolution(uikit::Size size);

    // Null (after an assertion message) when the record is of the other API.
    ZeltoDisplaySurfaceGLES* surfaceGLES() const;
    struct ZeltoDisplaySurfaceMTL* surfaceMTL() const;
    ZeltoDisplaySurfaceBase* surface() const { return m_Surface.get(); }
    uikit::Screen* screen() const { return m_Screen; }
    const std::shared_ptr<uikit::Window>& window() const { return m_Window; }
    const std::shared_ptr<uikit::View>& view() const { return m_View; }
    uikit::Size screenSize() const { return m_ScreenSize; }
    bool needRecreateSurface() const { return m_NeedRecreateSurface; }

private:
    bool m_NeedRecreateSurface = false;
    uikit::Size m_RequestedRenderingSize{-1, -1};
    uikit::Screen* m_Screen;
    std::shared_ptr<uikit::Window> m_Window;
    std::shared_ptr<uikit::View> m_View;
    uikit::Size m_ScreenSize;
    std::unique_ptr<ZeltoDisplaySurfaceBase> m_Surface;
};

class DisplayManager
{
public:
    // Creates the instance; reports an error and keeps the existing one
    // when there is one.
    static void Initialize();
    // The instance, created on first use.
    static DisplayManager& Instance();
    // Destroys every connection's surface and the instance (null-safe).
    static void Destroy();
    static bool Exists();

    ~DisplayManager();
    DisplayManager(const DisplayManager&) = delete;
    DisplayManager& operator=(const DisplayManager&) = delete;

    int displayCount() const;
    void registerScreen(uikit::Screen* screen);
    bool displayAvailable(uikit::Screen* screen) const;
    std::shared_ptr<DisplayConnection> display(uikit::Screen* screen) const;
    void updateDisplayListCacheInZelto();
    // Every connection with a surface, in table order (under the lock).
    void enumerateDisplaysWithBlock(const std::function<void(DisplayConnection&)>& block);
    void enumerateNonMainDisplaysWithBlock(const std::function<void(DisplayConnection&)>& block);
    void startFrameRendering();
    void endFrameRendering();
    void present();
    void screenDidConnect(uikit::Screen* screen);
    void screenDidDisconnect(uikit::Screen* screen);
    const std::shared_ptr<DisplayConnection>& mainDisplay() const { return m_MainDisplay; }

    // The lock that the per-frame walks hold; surface changes made on the
    // main thread take it too.
    std::recursive_mutex& PresentLock() { return m_Lock; }

private:
    DisplayManager();

    mutable std::recursive_mutex m_Lock;
    std::vector<std::pair<uikit::Screen*, std::shared_ptr<DisplayConnection>>> m_Connections;
    std::shared_ptr<DisplayConnection> m_MainDisplay;
};

// The API dispatchers: the MTL function for a Metal record, else GLES.
void CreateSystemRenderingSurface(ZeltoDisplaySurfaceBase* surface);
void CreateRenderingSurface(ZeltoDisplaySurfaceBase* surface);
void CreateSharedDepthbuffer(ZeltoDisplaySurfaceBase* surface);
void CreateZeltoRenderBuffers(ZeltoDisplaySurfaceBase* surface);
void DestroySystemRenderingSurface(ZeltoDisplaySurfaceBase* surface);
void DestroyRenderingSurface(ZeltoDisplaySurfaceBase* surface);
void DestroySharedDepthbuffer(ZeltoDisplaySurfaceBase* surface);
void DestroyZeltoRenderBuffers(ZeltoDisplaySurfaceBase* surface);
void PreparePresent(ZeltoDisplaySurfaceBase* surface);
void Present(ZeltoDisplaySurfaceBase* surface);
void StartFrameRendering(ZeltoDisplaySurfaceBase* surface);
void EndFrameRendering(ZeltoDisplaySurfaceBase* surface);

std::shared_ptr<DisplayConnection> GetMainDisplay();
ZeltoDisplaySurfaceBase* GetMainDisplaySurface();

namespace zelto
{
// How the host layer reaches the engine's back buffer: told of each new
// back buffer of the main display, and told to let go of a display's
// buffers before they are destroyed (cameras lose a target that is about to
// disappear). Null members: nobody is told.
struct EngineBackbufferHooks
{
    void (*backbufferChanged)(ZeltoDisplaySurfaceBase* surface) = nullptr;
    void (*disableRenderBuffers)(ZeltoDisplaySurfaceBase* surface) = nullptr;
    // The engine's scale for a target DPI (0 or less: none).
    float (*scalingFactorFromTargetDPI)(uikit::Screen* screen) = nullptr;
    // The engine renders with a context of its own (its framebuffer is
    // made over the display's shared buffers): a frame leaves the current
    // context alone instead of making the main display's current.
    bool engineKeepsItsContext = false;
};
EngineBackbufferHooks SetEngineBackbufferHooks(const EngineBackbufferHooks& hooks);
const EngineBackbufferHooks& GetEngineBackbufferHooks();
} // namespace zelto

extern "C"
{
    int ZeltoDisplayManager_DisplayCount();
    int ZeltoDisplayManager_DisplayAvailable(void* screen);
    int ZeltoDisplayManager_DisplayActive(void* screen);
    void ZeltoDisplayManager_DisplaySystemResolution(void* screen, int* width, int* height);
    void ZeltoDisplayManager_DisplayRenderingResolution(void* screen, int* width, int* height);
    void ZeltoDisplayManager_DisplayRenderingBuffers(void* screen, RenderSurfaceBase** color, RenderSurfaceBase** depth);
    void ZeltoDisplayManager_SetRenderingResolution(void* screen, int width, int height);
    void ZeltoDisplayManager_ShouldShowWindowOnDisplay(void* screen, bool show);
    int ZeltoDisplayManager_PrimaryDisplayIndex();
    float ZeltoScreenScaleFactor(void* screen);
    int ZeltoMainScreenRefreshRate();
    void ZeltoStartFrameRendering();
    void ZeltoDestroyZeltoRenderSurfaces();
    void ZeltoSetBrightness(float value);
    float ZeltoGetBrightness();
    void DisplayManagerEndFrameRendering();
}
// The EAGL context of the main display's OpenGL ES record (null without one).
eagl::Context* ZeltoGetMainScreenContextGLES();
eagl::Context* ZeltoGetContextEAGL();
