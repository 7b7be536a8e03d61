#include "PlatformDependent/iPhonePlayer/ScreenManagerIPhone.h"

#include "PlatformDependent/iPhonePlayer/HostDisplayInterface.h"
#include "PlatformDependent/iPhonePlayer/PlayerPause.h"
#include "PlatformDependent/iPhonePlayer/PlayerPlatformUtilities.h"
#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/BaseClasses/MessageIdentifier.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/Graphics/RenderTexture.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Misc/Player.h"
#include "Runtime/Misc/PlayerLoop.h"
#include "Runtime/Misc/ProcessArguments.h"

#include <cmath>

ViewInfo g_ViewInfo;

namespace
{
    ScreenManagerIPhone* s_IPhoneScreenManager = nullptr;
    ScreenHostServices s_Host;
    bool s_DisplaysUpdated = false;
    bool s_WillPause = false;
    bool s_WillResume = false;

    int EffectiveOrientation()
    {
        return g_ViewInfo.orientationRequestPending ? g_ViewInfo.requestedOrientation : g_ViewInfo.screenOrientation;
    }

    int RefreshRate()
    {
        return s_Host.mainScreenRefreshRate != nullptr ? s_Host.mainScreenRefreshRate() : 60;
    }

    // View-to-rendering scale; false before the host reported a view size
    // (the scale would divide by zero).
    bool ViewScale(int width, int height, float& sx, float& sy)
    {
        if (g_ViewInfo.viewWidth == 0 || g_ViewInfo.viewHeight == 0)
            return false;
        sx = float(width) / float(g_ViewInfo.viewWidth);
        sy = float(height) / float(g_ViewInfo.viewHeight);
        return true;
    }

    // ---- loop entries ------------------------------------------------------------
    void ProcessMouseInWindow()
    {
        if (!IsBatchmode())
            if (ScreenManager* screen = GetScreenManagerPtr())
                screen->UpdateCursorInsideWindowFromInputManager();
    }

    void DeliverIosPlatformEvents()
    {
        iphone::DeliverPlatformEvents();
    }

    void UpdateResolution()
    {
        if (ScreenManager* screen = GetScreenManagerPtr())
            screen->SetRequestedResolution();
    }

    // ---- player hooks --------------------------------------------------------------
    void SetupDisplay(int displayIndex)
    {
        if (ScreenManager* screen = GetScreenManagerPtr())
            screen->SetupDisplay(displayIndex);
    }

    void SetCursorInsideWindow(bool inside)
    {
        if (ScreenManager* screen = GetScreenManagerPtr())
            screen->SetCursorInsideWindow(inside);
    }

    void AllowCursorLock(bool allow, int reason)
    {
        if (ScreenManager* screen = GetScreenManagerPtr())
            screen->SetAllowCursorLock(allow, reason);
    }

    void ReleaseCursor()
    {
        if (ScreenManager* screen = GetScreenManagerPtr())
        {
            screen->SetShowCursor(true);
            screen->SetCursorInsideWindow(false);
            screen->SetLockCursor(0);
        }
    }

    bool IsPlatformEventScheduled(PlayerPlatformEvent event)
    {
        return event == kPlatformEventWillPause ? s_WillPause : s_WillResume;
    }

    void SchedulePlatformEvent(PlayerPlatformEvent event)
    {
        if (event == kPlatformEventWillPause)
            iphone::ShouldFireWillPause();
        else
            iphone::ShouldFireWillResume();
    }

    void SendApplicationPause(bool paused)
    {
        if (const MessageIdentifier* message = MessageIdentifier::Find("OnApplicationPause"))
            SendMessageToEveryone(*message, MessageData::FromBool(paused));
    }

    // The host's new display list reaches the scripts, which are then told
    // it changed.
    void FireDisplaysUpdated()
    {
        PushDisplayCacheToScripts(true);
    }

    struct Registration
    {
        int entry;
        PlayerLoopCallbacks::NativeCallback callback;
    };
    const Registration kRegistrations[] = {
        {PlayerLoopEntry::kProcessMouseInWindow, &ProcessMouseInWindow},
        {PlayerLoopEntry::kDeliverIosPlatformEvents, &DeliverIosPlatformEvents},
        {PlayerLoopEntry::kUpdateResolution, &UpdateResolution},
    };
}

ScreenHostServices SetScreenHostServices(const ScreenHostServices& services)
{
    const ScreenHostServices previous = s_Host;
    s_Host = services;
    return previous;
}

void ResetViewInfoForTests()
{
    g_ViewInfo = ViewInfo();
}

// ---- ScreenManagerIPhone ------------------------------------------------------------

void ScreenManagerIPhone::RequestResolution(int width, int height, FullscreenMode mode, int refreshRate)
{
    ScreenManager::RequestResolution(width, height, mode, refreshRate);
    g_ViewInfo.requestedWidth = width;
    g_ViewInfo.requestedHeight = height;
    TweakExtentsForOrientation(EffectiveOrientation());
}

Resolution ScreenManagerIPhone::GetSystemResolution() const
{
    Resolution resolution;
    resolution.width = int32_t(g_ViewInfo.viewWidth);
    resolution.height = int32_t(g_ViewInfo.viewHeight);
    resolution.refreshRate = RefreshRate();
    return resolution;
}

Resolution ScreenManagerIPhone::GetCurrentResolution() const
{
    Resolution resolution;
    resolution.width = g_ViewInfo.renderingWidth;
    resolution.height = g_ViewInfo.renderingHeight;
    resolution.refreshRate = RefreshRate();
    return resolution;
}

float ScreenManagerIPhone::GetBrightness() const
{
    return s_Host.getBrightness != nullptr ? s_Host.getBrightness() : 1.0f;
}

void ScreenManagerIPhone::SetBrightness(float value)
{
    if (s_Host.setBrightness != nullptr)
        s_Host.setBrightness(value);
}

int ScreenManagerIPhone::GetScreenTimeout() const
{
    return IsIdleTimerEnabled() ? 15 : -1;
}

void ScreenManagerIPhone::SetScreenTimeout(int timeout)
{
    SetIdleTimerEnabled(timeout != -1);
}

Rectf ScreenManagerIPhone::GetSafeArea() const
{
    float sx = 0.0f;
    float sy = 0.0f;
    if (!ViewScale(GetWidth(), GetHeight(), sx, sy))
        return Rectf(0.0f, 0.0f, 0.0f, 0.0f);
    // std::round rounds halves away from zero.
    return Rectf(std::round(sx * g_ViewInfo.safeAreaX), std::round(sy * g_ViewInfo.safeAreaY),
                 std::round(sx * g_ViewInfo.safeAreaWidth), std::round(sy * g_ViewInfo.safeAreaHeight));
}

void ScreenManagerIPhone::GetCutouts(std::vector<Rectf>& out) const
{
    out.clear();
    float sx = 0.0f;
    float sy = 0.0f;
    if (!ViewScale(GetWidth(), GetHeight(), sx, sy))
        return;
    for (const Rectf& cutout : m_Cutouts)
        out.emplace_back(std::trunc(sx * cutout.x), std::trunc(sy * cutout.y), std::trunc(sx * cutout.width), std::trunc(sy * cutout.height));
}

float ScreenManagerIPhone::GetDPI() const
{
    return s_Host.deviceDPI != nullptr ? s_Host.deviceDPI() : 0.0f;
}

void ScreenManagerIPhone::RequestOrientation(ScreenOrientation orientation)
{
    ScreenManager::RequestOrientation(orientation);
    int o = orientation;
    if (o == kAutoRotation)
    {
        g_ViewInfo.requestedOrientation = kAutoRotation;
        g_ViewInfo.autorotate = true;
        g_ViewInfo.orientationRequestPending = true;
    }
    else
    {
        const bool upsideDown = s_Host.supportsUpsideDown == nullptr || s_Host.supportsUpsideDown();
        if (o == kPortraitUpsideDown && !upsideDown)
        {
            printf_console("This device does not support UpsideDown orientation, so we use Portrait instead.\n");
            o = kPortrait;
        }
        const int supported = s_Host.supportedOrientations != nullptr ? s_Host.supportedOrientations() : 0x1E;
        // A code outside 0..31 names no bit (and must not shift out of range).
        if (o >= 0 && o < 31 && (supported & (1 << o)) != 0)
        {
            g_ViewInfo.requestedOrientation = o;
            g_ViewInfo.autorotate = false;
            g_ViewInfo.orientationRequestPending = true;
        }
    }
    TweakExtentsForOrientation(o);
}

void ScreenManagerIPhone::SetScreenOrientation(ScreenOrientation)
{
    printf_console("DO NOT CALL ScreenManagerIPhone::SetScreenOrientation\n");
}

void ScreenManagerIPhone::SetIsOrientationEnabled(EnabledOrientation orientation, bool enabled)
{
    ScreenManager::SetIsOrientationEnabled(orientation, enabled);
    g_ViewInfo.allowedOrientationsChanged = true;
}

// ---- life cycle ------------------------------------------------------------------------

namespace
{
// The player's frame draws through the render manager: the cameras with a
// target texture first, then the on-screen ones of the display.
void RenderOffscreenCameras()
{
    if (RenderManager* manager = GetRenderManagerPtr())
        manager->RenderOffscreenCameras();
}

void RenderDisplayCameras(int displayIndex)
{
    if (RenderManager* manager = GetRenderManagerPtr())
        manager->RenderCameras(displayIndex, nullptr, nullptr);
}

// An on-screen camera's pixel rectangle is the screen's size.
void ScreenSize(int& width, int& height)
{
    width = s_IPhoneScreenManager != nullptr ? s_IPhoneScreenManager->GetWidth() : 0;
    height = s_IPhoneScreenManager != nullptr ? s_IPhoneScreenManager->GetHeight() : 0;
}
} // namespace

void InitScreenManager()
{
    if (s_IPhoneScreenManager != nullptr)
        return;
    s_IPhoneScreenManager = ZELTO_NEW(ScreenManagerIPhone, kMemManager)();
    SetScreenManager(s_IPhoneScreenManager);
    for (const Registration& registration : kRegistrations)
        RegisterPlayerLoopEntry(registration.entry, registration.callback);

    PlayerRenderServices render = SetPlayerRenderServices(PlayerRenderServices());
    render.setupDisplay = &SetupDisplay;
    render.renderOffscreenCameras = &RenderOffscreenCameras;
    render.renderCameras = &RenderDisplayCameras;
    SetPlayerRenderServices(render);
    RenderTargetEnvironment targets = GetRenderTargetEnvironment();
    targets.getScreenSize = &ScreenSize;
    SetRenderTargetEnvironment(targets);
    PlayerLifecycleServices lifecycle = SetPlayerLifecycleServices(PlayerLifecycleServices());
    lifecycle.setCursorInsideWindow = &SetCursorInsideWindow;
    lifecycle.allowCursorLock = &AllowCursorLock;
    lifecycle.releaseCursor = &ReleaseCursor;
    SetPlayerLifecycleServices(lifecycle);
    PlayerPlatformEventQueue queue;
    queue.isScheduled = &IsPlatformEventScheduled;
    queue.schedule = &SchedulePlatformEvent;
    SetPlayerPlatformEventQueue(queue);
    // A display list the host reports schedules the displays-updated event.
    ZeltoDisplayHost displays = SetZeltoDisplayHost(ZeltoDisplayHost());
    if (displays.displaysUpdated == nullptr)
        displays.displaysUpdated = &iphone::ShouldFireDisplaysUpdated;
    SetZeltoDisplayHost(displays);
}

void ReleaseScreenManager()
{
    if (s_IPhoneScreenManager == nullptr)
        return;
    for (const Registration& registration : kRegistrations)
        UnregisterPlayerLoopEntry(registration.entry, registration.callback);

    PlayerRenderServices render = SetPlayerRenderServices(PlayerRenderServices());
    if (render.setupDisplay == &SetupDisplay)
        render.setupDisplay = nullptr;
    if (render.renderOffscreenCameras == &RenderOffscreenCameras)
        render.renderOffscreenCameras = nullptr;
    if (render.renderCameras == &RenderDisplayCameras)
        render.renderCameras = nullptr;
    SetPlayerRenderServices(render);
    RenderTargetEnvironment targets = GetRenderTargetEnvironment();
    if (targets.getScreenSize == &ScreenSize)
        targets.getScreenSize = nullptr;
    SetRenderTargetEnvironment(targets);
    PlayerLifecycleServices lifecycle = SetPlayerLifecycleServices(PlayerLifecycleServices());
    if (lifecycle.setCursorInsideWindow == &SetCursorInsideWindow)
        lifecycle.setCursorInsideWindow = nullptr;
    if (lifecycle.allowCursorLock == &AllowCursorLock)
        lifecycle.allowCursorLock = nullptr;
    if (lifecycle.releaseCursor == &ReleaseCursor)
        lifecycle.releaseCursor = nullptr;
    SetPlayerLifecycleServices(lifecycle);
    PlayerPlatformEventQueue queue = SetPlayerPlatformEventQueue(PlayerPlatformEventQueue());
    if (queue.isScheduled != &IsPlatformEventScheduled)
        SetPlayerPlatformEventQueue(queue);
    ZeltoDisplayHost displays = SetZeltoDisplayHost(ZeltoDisplayHost());
    if (displays.displaysUpdated == &iphone::ShouldFireDisplaysUpdated)
        displays.displaysUpdated = nullptr;
    SetZeltoDisplayHost(displays);

    if (GetScreenManagerPtr() == s_IPhoneScreenManager)
        SetScreenManager(nullptr);
    ZELTO_DELETE(s_IPhoneScreenManager, kMemManager);
}

// ---- view information --------------------------------------------------------------------

void TweakExtentsForOrientation(int orientation)
{
    int& w = g_ViewInfo.requestedWidth;
    int& h = g_ViewInfo.requestedHeight;
    if (w < 1 || h < 1)
        return;
    const bool portrait = orientation == kPortrait || orientation == kPortraitUpsideDown;
    const bool landscape = orientation == kLandscapeLeft || orientation == kLandscapeRight;
    if ((portrait && h < w) || (landscape && w < h))
        std::swap(w, h);
}

ScreenOrientation ViewInfo_OnViewResized(uint32_t width, uint32_t height, ScreenOrientation orientation)
{
    g_ViewInfo.viewWidth = width;
    g_ViewInfo.viewHeight = height;
    g_ViewInfo.screenOrientation = orientation;
    if (orientation == kScreenOrientationUnknown)
        return kScreenOrientationUnknown;

    int corrected = orientation;
    if (height < width)
    {
        if (corrected == kPortrait)
            corrected = kLandscapeLeft;
        else if (corrected == kPortraitUpsideDown)
            corrected = kLandscapeRight;
    }
    else if (width < height)
    {
        if (corrected == kLandscapeLeft)
            corrected = kPortraitUpsideDown;
        else if (corrected == kLandscapeRight)
            corrected = kPortrait;
    }
    g_ViewInfo.screenOrientation = corrected;
    TweakExtentsForOrientation(corrected);
    g_ViewInfo.renderingWidth = g_ViewInfo.requestedWidth > 0 ? g_ViewInfo.requestedWidth : int32_t(width);
    g_ViewInfo.renderingHeight = g_ViewInfo.requestedHeight > 0 ? g_ViewInfo.requestedHeight : int32_t(height);
    return ScreenOrientation(corrected);
}

void ViewInfo_OnSafeAreaChanged(float x, float y, float width, float height)
{
    g_ViewInfo.safeAreaX = x;
    g_ViewInfo.safeAreaY = y;
    g_ViewInfo.safeAreaWidth = width;
    g_ViewInfo.safeAreaHeight = height;
}

void ViewInfo_OnDisplayCutoutsChanged(const float* x, const float* y, const float* width, const float* height, int count)
{
    std::vector<Rectf> cutouts;
    const bool readable = x != nullptr && y != nullptr && width != nullptr && height != nullptr;
    if (count > 0 && readable)
    {
        const float W = float(g_ViewInfo.viewWidth);
        const float H = float(g_ViewInfo.viewHeight);
        cutouts.reserve(size_t(count));
        for (int i = 0; i < count; ++i)
        {
            const float cx = x[i], cy = y[i], cw = width[i], ch = height[i];
            switch (g_ViewInfo.screenOrientation)
            {
                case kPortraitUpsideDown: cutouts.emplace_back(W - cx - cw, H - cy - ch, cw, ch); break;
                case kLandscapeLeft: cutouts.emplace_back(W - cy - ch, cx, ch, cw); break;
                case kLandscapeRight: cutouts.emplace_back(cy, H - cx - cw, ch, cw); break;
                default: cutouts.emplace_back(cx, cy, cw, ch); break;
            }
        }
    }
    if (s_IPhoneScreenManager != nullptr)
        s_IPhoneScreenManager->SetCutouts(cutouts);
}

void ViewInfo_OnBackbufferResized(uint32_t width, uint32_t height)
{
    g_ViewInfo.renderingWidth = int32_t(width);
    g_ViewInfo.renderingHeight = int32_t(height);
    if (RenderManager* renderManager = GetRenderManagerPtr())
        renderManager->OnWindowSizeHasChanged();
}

int ViewInfo_RequestedScreenOrientation()
{
    return EffectiveOrientation();
}

// ---- platform events ----------------------------------------------------------------------

namespace iphone
{
    void ShouldFireDisplaysUpdated() { s_DisplaysUpdated = true; }
    void ShouldFireWillPause() { s_WillPause = true; }
    void ShouldFireWillResume() { s_WillResume = true; }
    bool IsPauseScheduled() { return s_WillPause; }
    bool IsDisplaysUpdatedScheduled() { return s_DisplaysUpdated; }
    bool IsResumeScheduled() { return s_WillResume; }

    void DeliverPlatformEvents()
    {
        if (s_DisplaysUpdated)
        {
            FireDisplaysUpdated();
            s_DisplaysUpdated = false;
        }
        if (s_WillPause)
        {
            SendApplicationPause(true);
            s_WillPause = false;
        }
        if (s_WillResume)
        {
            SendApplicationPause(false);
            s_WillResume = false;
        }
    }

    void DeliverZeltoUIEvents() {}

    void ResetPlatformEventsForTests()
    {
        s_DisplaysUpdated = s_WillPause = s_WillResume = false;
    }
}

// ---- host entries ---------------------------------------------------------------------------

extern "C" int ZeltoReportResizeView(unsigned width, unsigned height, int orientation)
{
    return ViewInfo_OnViewResized(width, height, ScreenOrientation(orientation));
}

extern "C" void ZeltoReportSafeAreaChange(float x, float y, float width, float height)
{
    ViewInfo_OnSafeAreaChanged(x, y, width, height);
}

extern "C" void ZeltoReportDisplayCutouts(const float* x, const float* y, const float* width, const float* height, int count)
{
    ViewInfo_OnDisplayCutoutsChanged(x, y, width, height, count);
}

extern "C" int ZeltoRequestedScreenOrientation() { return ViewInfo_RequestedScreenOrientation(); }
extern "C" int ZeltoHasOrientationRequest() { return g_ViewInfo.orientationRequestPending ? 1 : 0; }
extern "C" int ZeltoShouldAutorotate() { return g_ViewInfo.autorotate ? 1 : 0; }
extern "C" int ZeltoShouldChangeAllowedOrientations() { return g_ViewInfo.allowedOrientationsChanged ? 1 : 0; }

extern "C" void ZeltoOrientationRequestWasCommitted()
{
    g_ViewInfo.allowedOrientationsChanged = false;
    g_ViewInfo.orientationRequestPending = false;
    g_ViewInfo.requestedOrientation = 0;
}

extern "C" int ZeltoIsOrientationEnabled(int orientation)
{
    ScreenManager* screen = GetScreenManagerPtr();
    if (screen == nullptr)
        return 1;
    // Codes outside 1..4 name no bit of the set.
    if (orientation < 1 || orientation > 4)
        return 0;
    return (screen->GetEnabledOrientations() & (1 << (orientation - 1))) != 0 ? 1 : 0;
}

extern "C" void ZeltoGetRenderingResolution(unsigned* width, unsigned* height)
{
    if (width != nullptr)
        *width = unsigned(g_ViewInfo.requestedWidth > 0 ? g_ViewInfo.requestedWidth : g_ViewInfo.renderingWidth);
    if (height != nullptr)
        *height = unsigned(g_ViewInfo.requestedHeight > 0 ? g_ViewInfo.requestedHeight : g_ViewInfo.renderingHeight);
}

extern "C" void ZeltoGetSystemResolution(unsigned* width, unsigned* height)
{
    if (width != nullptr)
        *width = g_ViewInfo.viewWidth;
    if (height != nullptr)
        *height = g_ViewInfo.viewHeight;
}

extern "C" void ZeltoRequestRenderingResolution(unsigned width, unsigned height)
{
    if (width != 0 && height != 0)
        printf_console("Requesting Resolution: %ux%u\n", width, height);
    else
        printf_console("Requesting Native Resolution\n");
    if (ScreenManager* screen = GetScreenManagerPtr())
        screen->RequestResolution(int(width), int(height), 1, -1);
}

extern "C" void ZeltoDeliverUIEvents()
{
    iphone::DeliverZeltoUIEvents();
}
