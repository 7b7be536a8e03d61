/*
 * Keeps one DisplayConnection per connected screen, each owning a window, a view and the surface
 * record that rendering draws into. Screens are registered from the platform's connect
 * notifications, but views and surfaces come later, mostly when a C function first asks about a
 * display and EnsureDisplayIsInited builds them. Each frame runs through the manager's start, end
 * and present calls, which visit the connections that have a surface and reach the Metal or OpenGL
 * ES code through the dispatchers. A changed rendering size is only noted on request and takes
 * effect after the next present. Surface changes and the connection list are guarded by the
 * manager's recursive locks.
 */
#include "Classes/Zelto/HostLayerState.h"
#include "Classes/Zelto/DisplayManager.h"

#include "Classes/UI/ZeltoView.h"
#include "Classes/Zelto/BackbufferSettings.h"
#include "Classes/Zelto/DisplaySurfaceGLES.h"
#include "Classes/Zelto/DisplaySurfaceMTL.h"
#include "Classes/Zelto/EngineEntries.h"
#include "Classes/Zelto/ZeltoAppController.h"
#include "Platform/EAGL/EAGLContext.h"
#include "Platform/Metal/MetalLayer.h"
#include "Platform/UIKit/Layer.h"
#include "Platform/UIKit/NotificationCenter.h"
#include "Platform/UIKit/Screen.h"
#include "Platform/UIKit/View.h"

#include "PlatformDependent/iPhonePlayer/ScreenManagerIPhone.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace
{
    // The slot is allocated and never deleted, so the manager is not destroyed by static teardown
    // at exit; Destroy is what ends it.
    std::unique_ptr<DisplayManager>& TheManager()
    {
        static std::unique_ptr<DisplayManager>* manager = new std::unique_ptr<DisplayManager>();
        return *manager;
    }

    zelto::EngineBackbufferHooks& Hooks()
    {
        static zelto::EngineBackbufferHooks hooks;
        return hooks;
    }

    // The api field, set by initRendering, is what makes the two casts below valid: check it
    // before using either.
    bool IsMetalRecord(const ZeltoDisplaySurfaceBase* s)
    {
        return s->api == zelto::apiMetal;
    }
    ZeltoDisplaySurfaceGLES* AsGLES(ZeltoDisplaySurfaceBase* s)
    {
        return static_cast<ZeltoDisplaySurfaceGLES*>(s);
    }
    ZeltoDisplaySurfaceMTL* AsMTL(ZeltoDisplaySurfaceBase* s)
    {
        return static_cast<ZeltoDisplaySurfaceMTL*>(s);
    }

    // The rendering view's layer of the API (made on first use).
    std::shared_ptr<uikit::EAGLLayer> EAGLLayerOf(const std::shared_ptr<uikit::View>& view)
    {
        auto* rendering = dynamic_cast<ZeltoRenderingView*>(view.get());
        return rendering != nullptr ? rendering->eaglLayer() : nullptr;
    }
    std::shared_ptr<mtl::Layer> MetalLayerOf(const std::shared_ptr<uikit::View>& view)
    {
        auto* rendering = dynamic_cast<ZeltoRenderingView*>(view.get());
        return rendering != nullptr ? rendering->metalLayer() : nullptr;
    }

    // Makes the view and surface of a display on first use, and again when the record exists but
    // its layer (Metal) or system framebuffer (OpenGL ES) is missing. Once those are present it
    // returns early, so the C functions can call it on every query.
    void EnsureDisplayIsInited(DisplayConnection& connection)
    {
        if (connection.view() == nullptr)
            connection.createView(true);
        ZeltoDisplaySurfaceBase* s = connection.surface();
        bool needsInit = s == nullptr;
        if (!needsInit)
            needsInit = IsMetalRecord(s) ? AsMTL(s)->layer == nullptr : AsGLES(s)->systemFB == 0;
        if (!needsInit)
            return;
        const zelto::BackbufferSettings& settings = zelto::GetBackbufferSettings();
        RenderingSurfaceParams params;
        params.sampleCount = settings.msaaSampleCount;
        // A size of -1 asks for no particular rendering size, so recreateSurface makes the target
        // as large as the system surface.
        params.renderWidth = -1;
        params.renderHeight = -1;
        params.sRGB = settings.sRGB;
        params.wideColor = 0;
        params.framebufferOnly = settings.metalFramebufferOnly;
        params.memorylessDepth = settings.metalMemorylessDepth;
        params.noDepthStencil = settings.disableDepthAndStencil;
        params.useTextureCache = 0;
        connection.recreateSurface(params);
        // Setting up another display must not leave that display's context current, so the main
        // screen's context is selected again before its frame rendering is started.
        if (ZeltoSelectedRenderingAPI() != zelto::apiMetal)
            ZeltoMakeCurrentContextEAGL(ZeltoGetMainScreenContextGLES());
        if (ZeltoDisplaySurfaceBase* main = GetMainDisplaySurface())
            StartFrameRendering(main);
    }

    // Checks Exists first because Instance would create a manager; a query about a screen
    // therefore never brings one into being.
    std::shared_ptr<DisplayConnection> Find(uikit::Screen* screen)
    {
        if (screen == nullptr || !DisplayManager::Exists())
            return nullptr;
        return DisplayManager::Instance().display(screen);
    }
} // namespace

// ---- DisplayConnection ----------------------------------------------------------

DisplayConnection::DisplayConnection(uikit::Screen* screen) : m_Screen(screen)
{
    // The preferred mode is the only mode here; no overscan compensation.
    m_Screen->SetOverscanCompensation(2);
    m_ScreenSize = m_Screen->CurrentModeSize();
}

// The manager destroys a connection's surface before letting go of the connection, so finding one
// here is reported. It is still destroyed, so its buffers do not leak.
DisplayConnection::~DisplayConnection()
{
    if (m_Surface != nullptr)
    {
        zelto::ReportAssertion("At this point surface should be already destroyed!");
        destroySurface();
    }
}

void DisplayConnection::createWithWindow(std::shared_ptr<uikit::Window> window, std::shared_ptr<uikit::View> view)
{
    m_Window = std::move(window);
    m_View = std::move(view);
    if (m_View != nullptr)
    {
        const uikit::Rect bounds = m_View->LayerBounds();
        const double scale = m_View->ContentScaleFactor();
        // Rounds in points before scaling: a width of 375.4 at scale 2 gives 375 * 2 = 750.
        // recreateSurface later replaces this size with its own calculation.
        m_ScreenSize = uikit::Size{std::round(bounds.size.width) * scale, std::round(bounds.size.height) * scale};
    }
}

// Makes a window and view for a secondary screen; a second call with a view in place does nothing.
// The main screen is refused, since its window and view are handed in through createWithWindow.
void DisplayConnection::createView(bool rendering, bool showRightAway)
{
    if (m_Screen == uikit::Screen::Main())
    {
        zelto::ReportAssertion("DisplayConnection for mainScreen should be created with createWithWindow:andView:");
        return;
    }
    if (m_View != nullptr)
        return;
    const uikit::Rect bounds = m_Screen->Bounds();
    auto window = std::make_shared<uikit::Window>(bounds);
    window->SetScreen(m_Screen);
    std::shared_ptr<uikit::View> view =
        rendering ? std::shared_ptr<uikit::View>(std::make_shared<ZeltoRenderingView>(bounds)) : std::make_shared<uikit::View>(bounds);
    // Must precede createWithWindow, which reads the view's scale factor to work out m_ScreenSize.
    view->SetContentScaleFactor(ZeltoScreenScaleFactor(m_Screen));
    createWithWindow(window, view);
    if (showRightAway)
    {
        window->AddSubview(view);
        window->SetHidden(false);
    }
}

void DisplayConnection::shouldShowWindow(bool show)
{
    if (m_Window == nullptr)
        return;
    m_Window->SetHidden(!show);
    // Hiding also detaches the window from the screen, and showing attaches it again, so the
    // window object survives being hidden.
    m_Window->SetScreen(show ? m_Screen : nullptr);
}

// Creates the empty record for the selected API, with its layer and its queues or context but no
// buffers; recreateSurface makes those. An existing record is kept, so this can be called before
// every rebuild.
void DisplayConnection::initRendering()
{
    if (m_Surface != nullptr)
        return;
    const int api = ZeltoSelectedRenderingAPI();
    if (api == zelto::apiMetal)
    {
        auto record = std::make_unique<ZeltoDisplaySurfaceMTL>();
        record->layer = MetalLayerOf(m_View);
        record->device = ZeltoGetMetalDevice();
        // Without a device both queues stay unset and the record is still created.
        if (record->device != nullptr)
        {
            record->commandQueue = record->device->NewCommandQueue(ZeltoCommandQueueMaxCommandBufferCountMTL());
            record->drawableCommandQueue = record->device->NewCommandQueue(ZeltoCommandQueueMaxCommandBufferCountMTL());
        }
        m_Surface = std::move(record);
    }
    else
    {
        auto record = std::make_unique<ZeltoDisplaySurfaceGLES>();
        record->layer = EAGLLayerOf(m_View);
        record->context = ZeltoCreateContextEAGL(ZeltoGetDataContextEAGL(), 0);
        m_Surface = std::move(record);
    }
    // Must be set before the record reaches any dispatcher or cast, since they choose the API by
    // this field.
    m_Surface->api = api;
}

// Brings the surface in line with the given parameters and rebuilds only the parts whose inputs
// changed. It works in three steps: compare the old record with the request, store the new values,
// then create buffers. The comparisons must come before the stores, or nothing would ever look
// changed.
void DisplayConnection::recreateSurface(RenderingSurfaceParams p)
{
    std::unique_lock<std::recursive_mutex> lock;
    // Exists is tested because Instance would create a manager just to lock it. The lock keeps a
    // rebuild from overlapping work on another thread that holds the same lock.
    if (DisplayManager::Exists())
        lock = std::unique_lock<std::recursive_mutex>(DisplayManager::Instance().PresentLock());
    initRendering();
    ZeltoDisplaySurfaceBase* s = m_Surface.get();
    const bool metal = IsMetalRecord(s);

    double width = 0, height = 0;
    if (m_View != nullptr)
    {
        const uikit::Rect bounds = m_View->LayerBounds();
        const double scale = m_View->ContentScaleFactor();
        // Going through float absorbs tiny errors of the multiplication before the size is cut to
        // an integer below: 1079.9999999999 becomes 1080 instead of 1079.
        width = double(float(bounds.size.width * scale));
        height = double(float(bounds.size.height * scale));
    }
    m_ScreenSize = uikit::Size{width, height};
    // Under Metal the system surface itself shrinks to the requested size but never grows past the
    // view: for a 2048x1536 view, a request of 1024x768 gives 1024x768, and 4096x3072 stays
    // 2048x1536. Under OpenGL ES the system surface keeps the view's size and only the target
    // differs.
    if (metal && p.renderWidth > 0 && p.renderHeight > 0)
        m_ScreenSize = uikit::Size{std::min(width, double(p.renderWidth)), std::min(height, double(p.renderHeight))};

    const uint32_t systemW = uint32_t(m_ScreenSize.width), systemH = uint32_t(m_ScreenSize.height);
    const bool systemChanged = systemW != s->systemWidth || systemH != s->systemHeight;
    // Where multisampling is unsupported, sampleCount is stored as 0 below, so without the
    // _supportsMSAA test a request for 4 samples would count as a change on every call.
    const bool msaaChanged = _supportsMSAA && s->sampleCount != p.sampleCount;
    // A size of 0 or less means "follow the system surface". With a system width of 2048 and a
    // target of 1024, a request of -1 is therefore a change back to 2048. The last two tests use
    // the old system size; a new one is already covered by systemChanged.
    const bool targetChanged = (p.renderWidth > 0 && s->targetWidth != uint32_t(p.renderWidth)) ||
                               (p.renderHeight > 0 && s->targetHeight != uint32_t(p.renderHeight)) ||
                               (p.renderWidth <= 0 && s->targetWidth != s->systemWidth) ||
                               (p.renderHeight <= 0 && s->targetHeight != s->systemHeight);
    const bool renderChanged = systemChanged || targetChanged || msaaChanged || s->useTextureCache != p.useTextureCache;
    // Depth has its own condition: switching depth off, or its memoryless mode, rebuilds depth
    // without touching the colour surface, and a texture cache change does the reverse.
    const bool depthChanged = systemChanged || targetChanged || msaaChanged || s->noDepthStencil != p.noDepthStencil ||
                              s->memorylessDepth != p.memorylessDepth;

    s->noDepthStencil = p.noDepthStencil;
    s->systemWidth = systemW;
    s->systemHeight = systemH;
    s->targetWidth = p.renderWidth > 0 ? uint32_t(p.renderWidth) : s->systemWidth;
    s->targetHeight = p.renderHeight > 0 ? uint32_t(p.renderHeight) : s->systemHeight;
    s->sampleCount = _supportsMSAA ? p.sampleCount : 0;
    s->sRGB = p.sRGB;
    s->wideColor = p.wideColor;
    s->useTextureCache = p.useTextureCache;
    s->memorylessDepth = p.memorylessDepth;

    // A matching size is not enough, since the system buffers may not exist yet. This is decided
    // after the stores because the colour order check receives only the record and so must find
    // the new values in it.
    bool systemNeeded = systemChanged;
    if (metal)
    {
        systemNeeded = systemNeeded || AsMTL(s)->systemColorRB == nullptr;
        AsMTL(s)->framebufferOnly = p.framebufferOnly;
    }
    else
        // The system buffer's channel order depends on where multisampling
        // resolves (CreateSystemRenderingSurfaceGLES): a change of it makes
        // the system buffer again.
        systemNeeded = systemNeeded || AsGLES(s)->systemFB == 0 || SystemColorOrderChangesGLES(AsGLES(s));

    if (systemNeeded)
        CreateSystemRenderingSurface(s);
    if (renderChanged)
        CreateRenderingSurface(s);
    if (depthChanged)
        CreateSharedDepthbuffer(s);
    // Runs last, and whenever any of the three parts was rebuilt, so the engine's buffers are made
    // from the current surfaces.
    if (systemNeeded || renderChanged || depthChanged)
        CreateZeltoRenderBuffers(s);
    // Happens even if nothing was rebuilt, so the engine asks for this screen's data again after
    // every call.
    zelto::GetEngineEntries().invalidateDisplayDataCache(m_Screen);
}

void DisplayConnection::destroySurface()
{
    if (m_Surface == nullptr)
        return;
    std::unique_lock<std::recursive_mutex> lock;
    if (DisplayManager::Exists())
        lock = std::unique_lock<std::recursive_mutex>(DisplayManager::Instance().PresentLock());
    ZeltoDisplaySurfaceBase* s = m_Surface.get();
    // The four calls receive the record with its context or device and its layer still in place;
    // those references are dropped only afterwards.
    DestroySystemRenderingSurface(s);
    DestroyRenderingSurface(s);
    DestroySharedDepthbuffer(s);
    DestroyZeltoRenderBuffers(s);
    if (IsMetalRecord(s))
    {
        AsMTL(s)->device = nullptr;
        AsMTL(s)->layer = nullptr;
    }
    else
    {
        AsGLES(s)->context = nullptr;
        AsGLES(s)->layer = nullptr;
    }
    // surface() is null from here on, so the enumerations skip this display until initRendering
    // makes a new record.
    m_Surface.reset();
}

// Shows the finished frame, then applies a rendering size requested in the meantime. Doing it in
// this order keeps the buffers of a frame unchanged until it has been presented.
void DisplayConnection::present()
{
    ZeltoDisplaySurfaceBase* s = m_Surface.get();
    if (s == nullptr)
        return;
    PreparePresent(s);
    Present(s);
    if (m_NeedRecreateSurface)
    {
        RenderingSurfaceParams params;
        params.sampleCount = s->sampleCount;
        params.renderWidth = int32_t(m_RequestedRenderingSize.width);
        params.renderHeight = int32_t(m_RequestedRenderingSize.height);
        params.sRGB = s->sRGB;
        params.wideColor = s->wideColor;
        params.noDepthStencil = s->noDepthStencil;
        params.useTextureCache = s->textureCache != nullptr ? 1 : 0;
        recreateSurface(params);
        m_NeedRecreateSurface = false;
        // Replaces the request with the size actually in use: a request of 0x0 on a 1920x1080
        // system surface is stored as 1920x1080.
        m_RequestedRenderingSize = uikit::Size{double(m_Surface->targetWidth), double(m_Surface->targetHeight)};
    }
}

// Only notes the size. Several requests before the next present collapse into the last one, and a
// width or height of 0 or less selects the system size.
void DisplayConnection::requestRenderingResolution(uikit::Size size)
{
    m_RequestedRenderingSize = size;
    m_NeedRecreateSurface = true;
}

// A missing surface gives null without a report; only a record of the other API is reported.
ZeltoDisplaySurfaceGLES* DisplayConnection::surfaceGLES() const
{
    if (m_Surface != nullptr && IsMetalRecord(m_Surface.get()))
    {
        zelto::ReportAssertion("surface->api != apiMetal");
        return nullptr;
    }
    return static_cast<ZeltoDisplaySurfaceGLES*>(m_Surface.get());
}

ZeltoDisplaySurfaceMTL* DisplayConnection::surfaceMTL() const
{
    if (m_Surface != nullptr && !IsMetalRecord(m_Surface.get()))
    {
        zelto::ReportAssertion("surface->api == apiMetal");
        return nullptr;
    }
    return static_cast<ZeltoDisplaySurfaceMTL*>(m_Surface.get());
}

// ---- DisplayManager ---------------------------------------------------------------

DisplayManager::DisplayManager()
{
    uikit::NotificationCenter& center = uikit::NotificationCenter::Default();
    center.AddObserver(this, uikit::kScreenDidConnectNotification,
                       [this](const uikit::Notification& n) { screenDidConnect(static_cast<uikit::Screen*>(const_cast<void*>(n.object))); });
    center.AddObserver(this, uikit::kScreenDidDisconnectNotification, [this](const uikit::Notification& n) {
        screenDidDisconnect(static_cast<uikit::Screen*>(const_cast<void*>(n.object)));
    });
    for (uikit::Screen* screen : uikit::Screen::Screens())
        registerScreen(screen);
    // Must follow the loop, since display finds only registered screens.
    m_MainDisplay = display(uikit::Screen::Main());
}

DisplayManager::~DisplayManager()
{
    // The observers captured `this`, so they are removed before anything else is torn down.
    uikit::NotificationCenter::Default().RemoveObserver(this);
    std::lock_guard<std::recursive_mutex> lock(m_Lock);
    for (auto& entry : m_Connections)
        entry.second->destroySurface();
}

void DisplayManager::Initialize()
{
    if (TheManager() != nullptr)
    {
        zelto::ReportAssertion("[DisplayManager Initialize] called after creating handler");
        return;
    }
    TheManager().reset(new DisplayManager());
}

// Creates the manager on first use, without a lock, so the first call must not race with another.
// Code that must not create one tests Exists beforehand.
DisplayManager& DisplayManager::Instance()
{
    if (TheManager() == nullptr)
        TheManager().reset(new DisplayManager());
    return *TheManager();
}

bool DisplayManager::Exists()
{
    return TheManager() != nullptr;
}

void DisplayManager::Destroy()
{
    // Taken out of the slot first, so the surfaces' destruction sees no
    // manager lock to take: the destructor holds its own.
    std::unique_ptr<DisplayManager> manager = std::move(TheManager());
    manager.reset();
}

int DisplayManager::displayCount() const
{
    std::lock_guard<std::recursive_mutex> lock(m_Lock);
    return int(m_Connections.size());
}

// A screen that is already registered gets a fresh connection in its old place in the list, after
// the old surface is destroyed. Null is ignored, because the connection's constructor uses the
// screen at once.
void DisplayManager::registerScreen(uikit::Screen* screen)
{
    if (screen == nullptr)
        return;
    std::lock_guard<std::recursive_mutex> lock(m_Lock);
    auto connection = std::make_shared<DisplayConnection>(screen);
    for (auto& entry : m_Connections)
        if (entry.first == screen)
        {
            entry.second->destroySurface();
            entry.second = connection;
            return;
        }
    m_Connections.emplace_back(screen, connection);
}

bool DisplayManager::displayAvailable(uikit::Screen* screen) const
{
    return display(screen) != nullptr;
}

std::shared_ptr<DisplayConnection> DisplayManager::display(uikit::Screen* screen) const
{
    std::lock_guard<std::recursive_mutex> lock(m_Lock);
    for (const auto& entry : m_Connections)
        if (entry.first == screen)
            return entry.second;
    return nullptr;
}

// Sends the engine at most 8 screens with the main one first, which is why
// ZeltoDisplayManager_PrimaryDisplayIndex can answer 0. With a main display and 9 others, the last
// two are left out. The engine is called after the lock is released.
void DisplayManager::updateDisplayListCacheInZelto()
{
    void* list[8] = {};
    int count = 0;
    {
        std::lock_guard<std::recursive_mutex> lock(m_Lock);
        if (m_MainDisplay != nullptr)
            list[count++] = m_MainDisplay->screen();
        for (const auto& entry : m_Connections)
            if (entry.second != m_MainDisplay && count < 8)
                list[count++] = entry.first;
    }
    zelto::GetEngineEntries().updateDisplayListCache(list, count);
}

void DisplayManager::enumerateDisplaysWithBlock(const std::function<void(DisplayConnection&)>& block)
{
    std::lock_guard<std::recursive_mutex> lock(m_Lock);
    // Walks a copy, so a block may register or remove screens without breaking the loop, and the
    // shared pointers keep each connection alive meanwhile. The surface is tested just before each
    // call, so one destroyed by an earlier block is skipped.
    const auto connections = m_Connections;
    for (const auto& entry : connections)
        if (entry.second->surface() != nullptr)
            block(*entry.second);
}

void DisplayManager::enumerateNonMainDisplaysWithBlock(const std::function<void(DisplayConnection&)>& block)
{
    std::lock_guard<std::recursive_mutex> lock(m_Lock);
    const auto connections = m_Connections;
    for (const auto& entry : connections)
        if (entry.second != m_MainDisplay && entry.second->surface() != nullptr)
            block(*entry.second);
}

void DisplayManager::startFrameRendering()
{
    enumerateDisplaysWithBlock([](DisplayConnection& c) { StartFrameRendering(c.surface()); });
}

void DisplayManager::endFrameRendering()
{
    enumerateDisplaysWithBlock([](DisplayConnection& c) { EndFrameRendering(c.surface()); });
}

void DisplayManager::present()
{
    enumerateDisplaysWithBlock([](DisplayConnection& c) { c.present(); });
}

// Only adds the connection; its view and surface wait until something asks about the display.
void DisplayManager::screenDidConnect(uikit::Screen* screen)
{
    registerScreen(screen);
    updateDisplayListCacheInZelto();
}

void DisplayManager::screenDidDisconnect(uikit::Screen* screen)
{
    {
        // Waits for a present under way: the surface goes only after it.
        std::lock_guard<std::recursive_mutex> lock(m_Lock);
        auto it = std::find_if(m_Connections.begin(), m_Connections.end(), [screen](const auto& e) { return e.first == screen; });
        // An unknown screen changes nothing, and the main display is kept even when its screen
        // goes away.
        if (it == m_Connections.end() || it->second == m_MainDisplay)
            return;
        std::shared_ptr<DisplayConnection> connection = it->second;
        if (connection->surface() != nullptr)
        {
            // The engine's hook gets the surface while it still exists, so it has to run before
            // destroySurface.
            if (Hooks().disableRenderBuffers != nullptr)
                Hooks().disableRenderBuffers(connection->surface());
            connection->destroySurface();
        }
        m_Connections.erase(it);
    }
    updateDisplayListCacheInZelto();
}

// ---- dispatchers --------------------------------------------------------------------

#define DISPATCH(Name)                                   \
    void Name(ZeltoDisplaySurfaceBase* surface)          \
    {                                                    \
        if (surface == nullptr)                          \
            return;                                      \
        if (IsMetalRecord(surface))                      \
            Name##MTL(AsMTL(surface));                   \
        else                                             \
            Name##GLES(AsGLES(surface));                 \
    }
// Each line defines one function that does nothing for a null surface and otherwise forwards by
// the record's API: Present(surface) calls PresentMTL or PresentGLES. A new operation needs both
// variants, or the build fails.
DISPATCH(CreateSystemRenderingSurface)
DISPATCH(CreateRenderingSurface)
DISPATCH(CreateSharedDepthbuffer)
DISPATCH(CreateZeltoRenderBuffers)
DISPATCH(DestroySystemRenderingSurface)
DISPATCH(DestroyRenderingSurface)
DISPATCH(DestroySharedDepthbuffer)
DISPATCH(DestroyZeltoRenderBuffers)
DISPATCH(PreparePresent)
DISPATCH(Present)
DISPATCH(StartFrameRendering)
DISPATCH(EndFrameRendering)
#undef DISPATCH

std::shared_ptr<DisplayConnection> GetMainDisplay()
{
    return DisplayManager::Exists() ? DisplayManager::Instance().mainDisplay() : nullptr;
}

// The pointer is borrowed from the connection and dies with destroySurface, so it should not be
// kept across calls that may destroy the surface.
ZeltoDisplaySurfaceBase* GetMainDisplaySurface()
{
    std::shared_ptr<DisplayConnection> main = GetMainDisplay();
    return main != nullptr ? main->surface() : nullptr;
}

namespace zelto
{
EngineBackbufferHooks SetEngineBackbufferHooks(const EngineBackbufferHooks& hooks)
{
    // Copied before the overwrite, so a caller can put the earlier hooks back later. A hook left
    // null is skipped where it would be used.
    const EngineBackbufferHooks previous = Hooks();
    Hooks() = hooks;
    return previous;
}

const EngineBackbufferHooks& GetEngineBackbufferHooks()
{
    return Hooks();
}
} // namespace zelto

// ---- C functions -------------------------------------------------------------------

extern "C" int ZeltoDisplayManager_DisplayCount()
{
    return DisplayManager::Instance().displayCount();
}

extern "C" int ZeltoDisplayManager_DisplayAvailable(void* screen)
{
    return Find(static_cast<uikit::Screen*>(screen)) != nullptr ? 1 : 0;
}

// Active means the same as available here: the screen is registered, whether or not its window is
// shown.
extern "C" int ZeltoDisplayManager_DisplayActive(void* screen)
{
    return ZeltoDisplayManager_DisplayAvailable(screen);
}

// Asking for the size may build the display's view and surface. For an unknown screen neither
// output is written, so callers should set them beforehand; either pointer may be null.
extern "C" void ZeltoDisplayManager_DisplaySystemResolution(void* screen, int* width, int* height)
{
    std::shared_ptr<DisplayConnection> c = Find(static_cast<uikit::Screen*>(screen));
    if (c == nullptr)
        return;
    EnsureDisplayIsInited(*c);
    if (c->surface() == nullptr)
        return;
    if (width != nullptr)
        *width = int(c->surface()->systemWidth);
    if (height != nullptr)
        *height = int(c->surface()->systemHeight);
}

extern "C" void ZeltoDisplayManager_DisplayRenderingResolution(void* screen, int* width, int* height)
{
    std::shared_ptr<DisplayConnection> c = Find(static_cast<uikit::Screen*>(screen));
    if (c == nullptr)
        return;
    EnsureDisplayIsInited(*c);
    if (c->surface() == nullptr)
        return;
    // This is the size rendered at, which can differ from the system size: a 1920x1080 display
    // asked to render at 1280x720 reports 1280x720 here.
    if (width != nullptr)
        *width = int(c->surface()->targetWidth);
    if (height != nullptr)
        *height = int(c->surface()->targetHeight);
}

// Hands out the record's current buffer pointers. A rebuild runs CreateZeltoRenderBuffers again,
// so ask anew after a change of resolution.
extern "C" void ZeltoDisplayManager_DisplayRenderingBuffers(void* screen, RenderSurfaceBase** color, RenderSurfaceBase** depth)
{
    std::shared_ptr<DisplayConnection> c = Find(static_cast<uikit::Screen*>(screen));
    if (c == nullptr)
        return;
    EnsureDisplayIsInited(*c);
    if (c->surface() == nullptr)
        return;
    if (color != nullptr)
        *color = c->surface()->engineColorBuffer;
    if (depth != nullptr)
        *depth = c->surface()->engineDepthBuffer;
}

extern "C" void ZeltoDisplayManager_SetRenderingResolution(void* screen, int width, int height)
{
    std::shared_ptr<DisplayConnection> c = Find(static_cast<uikit::Screen*>(screen));
    if (c == nullptr)
        return;
    EnsureDisplayIsInited(*c);
    // The main screen's request goes through the application-wide function, which takes unsigned
    // sizes: without the clamp, -1 would turn into 4294967295. Other displays keep negative
    // values, which recreateSurface reads as the system size.
    if (c->screen() == uikit::Screen::Main())
        ZeltoRequestRenderingResolution(unsigned(std::max(width, 0)), unsigned(std::max(height, 0)));
    else
        c->requestRenderingResolution(uikit::Size{double(width), double(height)});
}

extern "C" void ZeltoDisplayManager_ShouldShowWindowOnDisplay(void* screen, bool show)
{
    std::shared_ptr<DisplayConnection> c = Find(static_cast<uikit::Screen*>(screen));
    if (c == nullptr)
        return;
    EnsureDisplayIsInited(*c);
    if (c->screen() != uikit::Screen::Main())
        c->shouldShowWindow(show);
}

extern "C" int ZeltoDisplayManager_PrimaryDisplayIndex()
{
    return 0;
}

// Picks the scale in order: 1 for a null screen or an unusable native scale (0 or NaN), then a
// positive answer from the engine's hook, then the native scale. The hook is not asked when the
// native scale is unusable.
extern "C" float ZeltoScreenScaleFactor(void* screen)
{
    auto* s = static_cast<uikit::Screen*>(screen);
    if (s == nullptr)
        return 1.0f;
    const double native = s->NativeScale();
    if (std::isnan(native) || native == 0)
        return 1.0f;
    if (Hooks().scalingFactorFromTargetDPI != nullptr)
    {
        const float scale = Hooks().scalingFactorFromTargetDPI(s);
        if (scale > 0)
            return scale;
    }
    return float(native);
}

extern "C" int ZeltoMainScreenRefreshRate()
{
    return uikit::Screen::Main()->MaximumFramesPerSecond();
}

extern "C" void ZeltoStartFrameRendering()
{
    DisplayManager::Instance().startFrameRendering();
}

// Destroys the surfaces only; connections, windows and views stay, so a later query can build the
// surfaces again.
extern "C" void ZeltoDestroyZeltoRenderSurfaces()
{
    DisplayManager::Instance().enumerateDisplaysWithBlock([](DisplayConnection& c) { c.destroySurface(); });
}

extern "C" void ZeltoSetBrightness(float value)
{
    // Out-of-range values are pulled to the nearest end: 1.5 becomes 1 and -0.2 becomes 0.
    uikit::Screen::Main()->SetBrightness(std::clamp(value, 0.0f, 1.0f));
}

extern "C" float ZeltoGetBrightness()
{
    return float(uikit::Screen::Main()->Brightness());
}

extern "C" void DisplayManagerEndFrameRendering()
{
    DisplayManager::Instance().endFrameRendering();
}

// Gives null without a main surface, and under Metal, where casting the record to the OpenGL ES
// type would be wrong. The context stays owned by the record.
eagl::Context* ZeltoGetMainScreenContextGLES()
{
    ZeltoDisplaySurfaceBase* main = GetMainDisplaySurface();
    if (main == nullptr || IsMetalRecord(main))
        return nullptr;
    return AsGLES(main)->context.get();
}

eagl::Context* ZeltoGetContextEAGL()
{
    return ZeltoGetMainScreenContextGLES();
}
