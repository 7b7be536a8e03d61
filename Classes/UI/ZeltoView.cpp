/*
 * Keeps the engine told of the view's pixel size and orientation, and rebuilds the main display's
 * surface when size or back-buffer settings no longer match it. Layout compares the bounds with
 * the last stored size and only raises a flag; the rebuild comes later, from
 * recreateRenderingSurfaceIfNeeded or from didRotate, and lowers the flag. A rotation runs
 * willRotateToOrientation and then didRotate, with m_ViewIsRotating set in between. Touch calls
 * are handed on to the input code unchanged.
 */
#include "Classes/UI/ZeltoView.h"

#include "Classes/PluginBase/RenderPluginDelegate.h"
#include "Classes/UI/OrientationSupport.h"
#include "Classes/Zelto/BackbufferSettings.h"
#include "Classes/Zelto/DisplayManager.h"
#include "Classes/Zelto/DisplaySurfaceGLES.h"
#include "Classes/Zelto/EngineEntries.h"
#include "Classes/Zelto/HostLayerState.h"
#include "Classes/Zelto/ZeltoAppController.h"
#include "Platform/Metal/MetalLayer.h"
#include "Platform/UIKit/Layer.h"
#include "Platform/UIKit/Screen.h"

#include "PlatformDependent/iPhonePlayer/ScreenManagerIPhone.h"
#include "PlatformDependent/iPhonePlayer/iPhoneInput.h"

namespace
{
    // Shared by all views. The constructor reads it once per view, so a later InitializeForAPI
    // leaves existing views with the layer they already have.
    ZeltoRenderingView::LayerClass s_LayerClass = ZeltoRenderingView::LayerClass::kNone;
} // namespace

ZeltoRenderingView::LayerClass ZeltoRenderingView::layerClass()
{
    return s_LayerClass;
}

void ZeltoRenderingView::InitializeForAPI(int api)
{
    s_LayerClass = api == 2 || api == 3 ? LayerClass::kEAGL : api == 4 ? LayerClass::kMetal : LayerClass::kNone;
}

ZeltoRenderingView::ZeltoRenderingView(uikit::Rect frame) : uikit::View(frame)
{
    if (s_LayerClass == LayerClass::kEAGL)
        m_EAGLLayer = std::make_shared<uikit::EAGLLayer>();
    else if (s_LayerClass == LayerClass::kMetal)
        m_MetalLayer = std::make_shared<mtl::Layer>();
}

ZeltoRenderingView::~ZeltoRenderingView() = default;

std::shared_ptr<ZeltoView> ZeltoView::initFromMainScreen()
{
    uikit::Screen* main = uikit::Screen::Main();
    return std::make_shared<ZeltoView>(main->Bounds(), ZeltoScreenScaleFactor(main));
}

ZeltoView::ZeltoView(uikit::Rect frame, double scaleFactor) : ZeltoRenderingView(frame)
{
    SetMultipleTouchEnabled(true);
    SetExclusiveTouch(true);
    SetContentScaleFactor(scaleFactor);
    // Stores the starting size, so a first layout with unchanged bounds does not ask for a new
    // surface. It has to follow the scale factor, which the pixel size is computed from.
    onUpdateSurfaceSize(frame.size);
}

void ZeltoView::onUpdateSurfaceSize(uikit::Size size)
{
    m_SurfaceSize = size;
    const double scale = ContentScaleFactor();
    // Negative sizes become 0 before the cast, as converting a negative double to unsigned is
    // undefined. Fractions are cut off: 360 x 640 points at scale 2 give 720 x 1280 pixels, and
    // 100.5 points at scale 1 give 100.
    const unsigned width = unsigned(std::max(0.0, size.width * scale));
    const unsigned height = unsigned(std::max(0.0, size.height * scale));
    // The current orientation goes in and the answer replaces it, so the value set by
    // willRotateToOrientation travels with the next size report.
    m_CurOrientation = ZeltoReportResizeView(width, height, m_CurOrientation);
    ReportSafeAreaChangeForView(this);
}

void ZeltoView::boundsUpdated()
{
    onUpdateSurfaceSize(Bounds().size);
}

void ZeltoView::LayoutSubviews()
{
    const uikit::Size size = Bounds().size;
    // Must run before onUpdateSurfaceSize, which overwrites m_SurfaceSize and would make the sizes
    // always equal. The comparison is in points, so a change of scale alone does not raise the
    // flag.
    if (size.width != m_SurfaceSize.width || size.height != m_SurfaceSize.height)
        m_ShouldRecreateView = true;
    onUpdateSurfaceSize(size);
    // Only direct subviews are told, and only after the new size has been reported.
    for (const std::shared_ptr<uikit::View>& child : Subviews())
        if (auto* listener = dynamic_cast<ZeltoViewLayoutListener*>(child.get()))
            listener->onZeltoUpdateViewLayout();
}

void ZeltoView::SafeAreaInsetsDidChange()
{
    ReportSafeAreaChangeForView(this);
}

void ZeltoView::recreateRenderingSurfaceIfNeeded()
{
    unsigned width = 0, height = 0;
    ZeltoGetRenderingResolution(&width, &height);
    const zelto::BackbufferSettings& settings = zelto::GetBackbufferSettings();
    ZeltoDisplaySurfaceBase* surface = GetMainDisplaySurface();
    // A missing surface counts as changed. Sample counts are compared only where MSAA is
    // supported; elsewhere a requested count the surface cannot take would force a rebuild on each
    // call.
    const bool unchanged = !m_ShouldRecreateView && surface != nullptr && surface->targetWidth == width &&
                           surface->targetHeight == height && surface->noDepthStencil == settings.disableDepthAndStencil &&
                           (!_supportsMSAA || surface->sampleCount == settings.msaaSampleCount) && surface->sRGB == settings.sRGB &&
                           surface->wideColor == settings.wideColor && surface->memorylessDepth == settings.metalMemorylessDepth;
    if (!unchanged)
        recreateRenderingSurface();
}

void ZeltoView::recreateRenderingSurface()
{
    zelto::HostLayerState& state = zelto::HostLayerState::Get();
    // Before rendering is initialised there is no surface work to do, but the flag is still
    // lowered at the end.
    if (state.renderingInited)
    {
        unsigned width = 0, height = 0;
        ZeltoGetRenderingResolution(&width, &height);
        const zelto::BackbufferSettings& settings = zelto::GetBackbufferSettings();
        RenderingSurfaceParams params;
        params.sampleCount = settings.msaaSampleCount;
        params.renderWidth = int32_t(width);
        params.renderHeight = int32_t(height);
        params.sRGB = settings.sRGB;
        params.wideColor = settings.wideColor;
        params.framebufferOnly = settings.metalFramebufferOnly;
        params.memorylessDepth = settings.metalMemorylessDepth;
        params.noDepthStencil = settings.disableDepthAndStencil;
        params.useTextureCache = 0;

        ZeltoAppController* controller = GetAppController();
        std::shared_ptr<RenderPluginDelegate> delegate = controller != nullptr ? controller->renderDelegate() : nullptr;
        // The delegate gets the parameters before they are used, so its edits reach the new
        // surface. The local shared_ptr keeps the delegate alive until the second callback.
        if (delegate != nullptr && delegate->onBeforeMainDisplaySurfaceRecreate)
            delegate->onBeforeMainDisplaySurfaceRecreate(&params);
        if (std::shared_ptr<DisplayConnection> main = GetMainDisplay())
            main->recreateSurface(params);
        // The surface is fetched again here, after the rebuild, so that the hook does not get a
        // pointer from before it.
        if (const auto& hooks = zelto::GetEngineBackbufferHooks(); hooks.backbufferChanged != nullptr)
            hooks.backbufferChanged(GetMainDisplaySurface());
        if (delegate != nullptr && delegate->onAfterMainDisplaySurfaceRecreate)
            delegate->onAfterMainDisplaySurfaceRecreate();

        if (state.zeltoAppReady)
        {
            // Raised only around these repaints, and lowered again even when the paused engine
            // draws nothing. During a rotation two frames are drawn instead of one.
            state.skipPresent = true;
            if (zelto::GetEngineEntries().isPaused() == 0)
            {
                ZeltoRepaint();
                if (m_ViewIsRotating)
                    ZeltoRepaint();
            }
            state.skipPresent = false;
        }
    }
    m_ShouldRecreateView = false;
}

void ZeltoView::willRotateToOrientation(int to, int from)
{
    const int next = ConvertToZeltoScreenOrientation(to);
    // With no previous orientation (0) the target is taken as it is. Otherwise the turn between
    // the two interface orientations is applied to the content's own orientation, which may differ
    // from the interface's.
    if (from == 0)
        m_CurOrientation = next;
    else
        m_CurOrientation =
            OrientationAfterTransform(m_CurOrientation, TransformBetweenOrientations(ConvertToZeltoScreenOrientation(from), next));
    m_ViewIsRotating = true;
}

void ZeltoView::didRotate()
{
    // The rebuild comes before m_ViewIsRotating is cleared, because recreateRenderingSurface reads
    // that flag to decide on the second repaint.
    if (m_ShouldRecreateView)
        recreateRenderingSurface();
    m_ViewIsRotating = false;
    // A rotation lays the view out again (its size report carries the new
    // orientation).
    SetNeedsLayout();
}

void ZeltoView::touchesBegan(const iphone::HostTouch* touches, int count, const void* const* all, int allCount)
{
    ZeltoSendTouchesBegin(touches, count, all, allCount);
}

void ZeltoView::touchesEnded(const iphone::HostTouch* touches, int count, const void* const* all, int allCount)
{
    ZeltoSendTouchesEnded(touches, count, all, allCount);
}

void ZeltoView::touchesCancelled(const iphone::HostTouch* touches, int count, const void* const* all, int allCount)
{
    ZeltoSendTouchesCancelled(touches, count, all, allCount);
}

void ZeltoView::touchesMoved(const iphone::HostTouch* touches, int count, const void* const* all, int allCount)
{
    ZeltoSendTouchesMoved(touches, count, all, allCount);
}
