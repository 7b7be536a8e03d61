// The application controller's frame loop and rendering-API choice.
#include "Classes/PluginBase/RenderPluginDelegate.h"
#include "Classes/UI/ZeltoView.h"
#include "Classes/Zelto/DeviceSettings.h"
#include "Classes/Zelto/DisplayManager.h"
#include "Classes/Zelto/DisplaySurfaceGLES.h"
#include "Classes/Zelto/DisplaySurfaceMTL.h"
#include "Classes/Zelto/EngineEntries.h"
#include "Classes/Zelto/EngineGraphicsLink.h"
#include "Classes/Zelto/HostLayerState.h"
#include "Classes/Zelto/ZeltoAppController.h"
#include "Platform/EAGL/EAGLContext.h"
#include "Platform/UIKit/Application.h"
#include "Platform/UIKit/DisplayLink.h"
#include "Platform/UIKit/RunLoop.h"
#include "Platform/UIKit/Screen.h"

#include <cstdio>
#include <sys/stat.h>

namespace
{
    // Both members start null, so the real probes answer until SetRenderingAPIProbes swaps the
    // record.
    zelto::RenderingAPIProbes s_Probes;
    // The context of the successful OpenGL ES probe.
    std::shared_ptr<eagl::Context>& GlesContext()
    {
        // Allocated once and never deleted, so static destruction at process exit does not release
        // the context; ResetRenderingForTests lets go of it by assigning null.
        static std::shared_ptr<eagl::Context>* context = new std::shared_ptr<eagl::Context>();
        return *context;
    }

    bool MetalProbe()
    {
        if (s_Probes.metal != nullptr)
            return s_Probes.metal();
        // The framework bundle is absent on this machine: the probe fails
        // quietly and the next listed API is tried.
        struct stat info = {};
        if (stat("/System/Library/Frameworks/Metal.framework", &info) != 0)
            return false;
        return ZeltoGetMetalDevice() != nullptr;
    }

    bool GlesProbe(int api)
    {
        if (s_Probes.gles != nullptr)
            return s_Probes.gles(api);
        // The result is stored even when creation fails, so a failed attempt leaves null and the
        // next listed API overwrites it. An installed test probe returns before this and leaves
        // the stored context as it was.
        GlesContext() = ZeltoCreateContextEAGL(nullptr, api);
        return GlesContext() != nullptr;
    }
} // namespace

// Tries the engine's APIs in the order it lists them and keeps the first whose probe succeeds.
// With Metal, OpenGL ES 3 and OpenGL ES 2 listed, a failing Metal probe and a working ES 3 probe
// select ES 3, and ES 2 is never probed.
void ZeltoAppController::selectRenderingAPI()
{
    zelto::HostLayerState& state = zelto::HostLayerState::Get();
    // Zero means "not chosen yet". If every probe fails the value stays 0, so a later call probes
    // again instead of reporting an assertion.
    if (state.renderingAPI != 0)
    {
        zelto::ReportAssertion("[ZeltoAppController selectRenderingApi] called twice");
        return;
    }
    int apis[3] = {};
    const int count = zelto::GetEngineEntries().getRenderingAPIs(3, apis);
    int selected = 0;
    // The bound of 3 keeps the loop inside the array even if the engine reports a larger count.
    for (int i = 0; i < count && i < 3 && selected == 0; ++i)
    {
        const int api = apis[i];
        if ((api == zelto::apiMetal && MetalProbe()) || ((api == zelto::apiOpenGLES3 || api == zelto::apiOpenGLES2) && GlesProbe(api)))
            selected = api;
    }
    state.renderingAPI = selected;
}

int ZeltoAppController::renderingAPI() const
{
    const int api = zelto::HostLayerState::Get().renderingAPI;
    // Only reports: the caller still receives 0 and has to cope with it.
    if (api == 0)
        zelto::ReportAssertion("[ZeltoAppController renderingAPI] called before [ZeltoAppController selectRenderingApi]");
    return api;
}

void ZeltoAppController::createDisplayLink()
{
    if (m_DisplayLink != nullptr)
        m_DisplayLink->Invalidate();
    m_DisplayLink = std::make_unique<uikit::DisplayLink>([this] { repaintDisplayLink(); });
    // A rate of -1 makes the callback ask the engine for its target. It has to follow the
    // assignment above, because the callback sets the rate only on an existing link, and it
    // precedes joining the run loop so the link starts with its rate set.
    callbackFramerateChange(-1);
    m_DisplayLink->AddToRunLoop(uikit::RunLoop::Main());
}

void ZeltoAppController::destroyDisplayLink()
{
    if (m_DisplayLink != nullptr)
        m_DisplayLink->Invalidate();
    m_DisplayLink.reset();
}

// Zero or a negative rate means the engine's target, and the result is capped at the screen's
// maximum. On a 60 Hz screen, -1 with a target of 30 gives 30, while a request for 120 gives 60.
void ZeltoAppController::callbackFramerateChange(int framesPerSecond)
{
    const int max = uikit::Screen::Main()->MaximumFramesPerSecond();
    int rate = framesPerSecond;
    if (rate <= 0)
        rate = zelto::GetEngineEntries().getTargetFPS();
    if (rate > max)
        rate = max;
    // Set even when no link exists. processTouchEvents reads it, so the extra run-loop turn
    // happens only at the full screen rate on a device with more than one CPU.
    zelto::HostLayerState::Get().enableRunLoopAcceptInput = rate == max && ZeltoDeviceCPUCount() > 1;
    if (m_DisplayLink != nullptr)
        m_DisplayLink->SetPreferredFramesPerSecond(rate);
}

void ZeltoAppController::processTouchEvents()
{
    if (uikit::Application::Shared().IsIgnoringInteractionEvents() || !zelto::HostLayerState::Get().enableRunLoopAcceptInput)
        return;
    // What is already pending, without waiting.
    uikit::RunLoop::Main().RunOnce();
}

void ZeltoAppController::repaintDisplayLink()
{
    uikit::DisplayLink* link = m_DisplayLink.get();
    if (link == nullptr)
        return;
    // Keeps this controller alive through a frame that quits the engine.
    std::shared_ptr<ZeltoAppController> keep = shared_from_this();
    // Paused for the whole tick because processTouchEvents turns the main run loop from inside it;
    // a running link could start a second frame within this one.
    link->SetPaused(true);
    if (!zelto::HostLayerState::Get().didResignActive)
    {
        repaint();
        processTouchEvents();
    }
    // The frame may have destroyed or replaced the link, so the old pointer is compared before it
    // is used again.
    if (m_DisplayLink.get() == link)
        link->SetPaused(false);
}

// Layout comes first so that a size change it reports can be picked up by the surface check in the
// same tick. UI events are delivered even while the engine is paused; only the frame itself is
// skipped.
void ZeltoAppController::repaint()
{
    // The platform lays views out before each refresh draws: a view whose
    // size or orientation changed reports itself here.
    if (m_ZeltoView != nullptr)
        m_ZeltoView->LayoutIfNeeded();
    checkOrientationRequest();
    if (m_ZeltoView != nullptr)
    {
        m_ZeltoView->recreateRenderingSurfaceIfNeeded();
        // Hardware keys not seen for a while are released before the frame.
        m_ZeltoView->processKeyboard();
    }
    const zelto::EngineEntries& engine = zelto::GetEngineEntries();
    engine.deliverUIEvents();
    if (engine.isPaused() == 0)
        ZeltoRepaint();
}

void ZeltoAppController::callbackGfxInited()
{
    zelto::HostLayerState& state = zelto::HostLayerState::Get();
    if (state.renderingAPI == zelto::apiMetal)
        InitRenderingMTL();
    else
        InitRenderingGLES();
    state.renderingInited = true;
    // Runs before the delegate is tested, so a subclass can call setRenderDelegate here and still
    // receive mainDisplayInited.
    shouldAttachRenderDelegate();
    if (m_RenderDelegate != nullptr)
        m_RenderDelegate->mainDisplayInited(GetMainDisplaySurface());
    if (m_ZeltoView != nullptr)
        m_ZeltoView->recreateRenderingSurface();
    if (ZeltoDisplaySurfaceBase* main = GetMainDisplaySurface())
        main->allowScreenshot = 1;
}

void ZeltoAppController::callbackPresent(const ZeltoFrameStats*)
{
    zelto::HostLayerState& state = zelto::HostLayerState::Get();
    if (state.skipPresent || state.didResignActive)
        return;
    if (!DisplayManager::Exists())
        return;
    DisplayManager& manager = DisplayManager::Instance();
    if (state.renderingAPI == zelto::apiMetal)
    {
        // Held across the main display's present and the preparation of the others. The mutex is
        // recursive, so code called under it may lock it again on this thread.
        std::lock_guard<std::recursive_mutex> lock(manager.PresentLock());
        if (m_MainDisplay != nullptr)
            m_MainDisplay->present();
        manager.enumerateNonMainDisplaysWithBlock([](DisplayConnection& c) { PreparePresentNonMainScreenMTL(c.surfaceMTL()); });
    }
    else
        manager.present();
}

extern "C" int ZeltoSelectedRenderingAPI()
{
    return zelto::HostLayerState::Get().renderingAPI;
}

// Tests neither the pause state nor didResignActive; repaint and repaintDisplayLink do that, so a
// direct call runs a frame regardless. Input is processed first so the player loop sees this
// tick's input.
extern "C" void ZeltoRepaint()
{
    // The main display's context for the whole frame, restored after it
    // (unless the engine renders with a context of its own).
    EAGLContextSetCurrentAutoRestore context(
        zelto::GetEngineBackbufferHooks().engineKeepsItsContext ? nullptr : GetMainDisplaySurface());
    const zelto::EngineEntries& engine = zelto::GetEngineEntries();
    engine.inputProcess();
    engine.playerLoop();
}

extern "C" void ZeltoGfxInitedCallback()
{
    if (ZeltoAppController* controller = GetAppController())
        controller->callbackGfxInited();
}

extern "C" void ZeltoPresentContextCallback(const ZeltoFrameStats* stats)
{
    if (ZeltoAppController* controller = GetAppController())
        controller->callbackPresent(stats);
}

extern "C" void ZeltoFramerateChangeCallback(int framesPerSecond)
{
    if (ZeltoAppController* controller = GetAppController())
        controller->callbackFramerateChange(framesPerSecond);
}

extern "C" void ZeltoInitMainScreenRenderingCallback()
{
    if (ZeltoAppController* controller = GetAppController(); controller != nullptr && controller->mainDisplay() != nullptr)
        controller->mainDisplay()->initRendering();
}

RenderSurfaceBase* ZeltoBackbufferColor()
{
    ZeltoDisplaySurfaceBase* main = GetMainDisplaySurface();
    return main != nullptr ? main->engineColorBuffer : nullptr;
}

RenderSurfaceBase* ZeltoBackbufferDepth()
{
    ZeltoDisplaySurfaceBase* main = GetMainDisplaySurface();
    return main != nullptr ? main->engineDepthBuffer : nullptr;
}

std::shared_ptr<mtl::CommandQueue> ZeltoGetMetalCommandQueue()
{
    ZeltoDisplaySurfaceBase* main = GetMainDisplaySurface();
    // The API test must come before the cast, since only a Metal surface has the queue members;
    // otherwise the result is null.
    return main != nullptr && main->api == zelto::apiMetal ? static_cast<ZeltoDisplaySurfaceMTL*>(main)->commandQueue : nullptr;
}

std::shared_ptr<mtl::CommandQueue> ZeltoGetMetalDrawableCommandQueue()
{
    ZeltoDisplaySurfaceBase* main = GetMainDisplaySurface();
    return main != nullptr && main->api == zelto::apiMetal ? static_cast<ZeltoDisplaySurfaceMTL*>(main)->drawableCommandQueue : nullptr;
}

// The caller gets a plain pointer without ownership. It is null when there is no engine context
// and no stored probe context, for example when Metal was selected before any OpenGL ES probe ran.
eagl::Context* ZeltoGetDataContextEAGL()
{
    // Once the engine's OpenGL ES device exists, its data context: the
    // display contexts then share their buffers with the engine's.
    if (eagl::Context* engine = zelto::EngineDataContext())
        return engine;
    return GlesContext().get();
}

namespace zelto
{
// Returns the previous record so a test can put it back. An API already selected is not probed
// again.
RenderingAPIProbes SetRenderingAPIProbes(const RenderingAPIProbes& probes)
{
    const RenderingAPIProbes previous = s_Probes;
    s_Probes = probes;
    return previous;
}

// Installed probes stay in place; a test restores them through SetRenderingAPIProbes.
void ResetRenderingForTests()
{
    HostLayerState::Get().ResetForTests();
    GlesContext() = nullptr;
    ZeltoRenderingView::InitializeForAPI(0);
}
} // namespace zelto
