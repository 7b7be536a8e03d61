#pragma once
// The player's screen manager and the record it shares with the host layer.
//
// The host owns the view and its back buffer. It reports what happened
// (view resized, safe area, cutouts, back buffer resized) through the
// ViewInfo_ functions and the Zelto entries below, and polls what the engine
// asks for (a rendering size, an orientation, a changed set of allowed
// orientations) from `g_ViewInfo`, acknowledging an orientation request with
// ZeltoOrientationRequestWasCommitted. The screen manager never resizes
// anything itself.
//
// Platform events: one-shot flags that host callbacks raise (displays
// updated, will pause, will resume) and that the player loop's EarlyUpdate
// entry "DeliverIosPlatformEvents" delivers once a frame; raising a raised
// flag again has no further effect. Delivering "displays updated" hands
// script code the display cache's new list, then announces the change.
//
// InitScreenManager creates the one ScreenManagerIPhone, installs it
// (GetScreenManagerPtr), registers the loop entries ProcessMouseInWindow,
// DeliverIosPlatformEvents and UpdateResolution, and fills the player's
// screen hooks (display set-up, cursor), platform-event queue and the
// display cache's displays-updated hook (when none is set);
// ReleaseScreenManager undoes exactly that (a hook another service has
// replaced since is left alone).
//
// Device facts the host layer answers (supported orientations, upside-down
// support, refresh rate, brightness, DPI) come through ScreenHostServices;
// unset hooks answer as a phone would (all four orientations, upside down
// supported, 60 Hz, brightness 1, DPI 0).
//
// Threads: main thread only; `g_ViewInfo` and the flags have no locks.
#include "Runtime/Graphics/ScreenManager.h"

#include <cstdint>
#include <vector>

struct ViewInfo
{
    uint32_t viewWidth = 0;
    uint32_t viewHeight = 0;
    int32_t renderingWidth = 0;
    int32_t renderingHeight = 0;
    float safeAreaX = 0.0f;
    float safeAreaY = 0.0f;
    float safeAreaWidth = 0.0f;
    float safeAreaHeight = 0.0f;
    int32_t screenOrientation = 0;
    // <= 0: the native (view) size.
    int32_t requestedWidth = -1;
    int32_t requestedHeight = -1;
    int32_t requestedOrientation = 0;
    bool orientationRequestPending = false;
    bool autorotate = false;
    bool allowedOrientationsChanged = false;
};
// The process-wide record; it exists before the screen manager and outlives
// it.
extern ViewInfo g_ViewInfo;

struct ScreenHostServices
{
    // Bit set over bits 1..4 of the orientation codes (bit 1 << code).
    int (*supportedOrientations)() = nullptr;
    bool (*supportsUpsideDown)() = nullptr;
    int (*mainScreenRefreshRate)() = nullptr;
    float (*getBrightness)() = nullptr;
    void (*setBrightness)(float value) = nullptr;
    float (*deviceDPI)() = nullptr;
};
ScreenHostServices SetScreenHostServices(const ScreenHostServices& services);

class ScreenManagerIPhone : public ScreenManager
{
public:
    void RequestResolution(int width, int height, FullscreenMode mode, int refreshRate) override;
    // True and nothing else: the host applies sizes (it reads the request
    // with ZeltoGetRenderingResolution when it rebuilds its surface).
    bool SetResolutionImmediate(int, int, FullscreenMode, int) override { return true; }
    Resolution GetSystemResolution() const override;
    Resolution GetCurrentResolution() const override;
    float GetBrightness() const override;
    void SetBrightness(float value) override;
    // 15 while the idle timer is on, else -1; -1 turns it off, any other
    // value on.
    int GetScreenTimeout() const override;
    void SetScreenTimeout(int timeout) override;
    int GetWidth() const override { return g_ViewInfo.renderingWidth; }
    int GetHeight() const override { return g_ViewInfo.renderingHeight; }
    // The stored safe area scaled from view to rendering pixels, each value
    // rounded half away from zero. The empty rectangle before the host has
    // reported a view size.
    Rectf GetSafeArea() const override;
    // Stored cutouts scaled like the safe area but truncated toward zero;
    // none before the host has reported a view size.
    void GetCutouts(std::vector<Rectf>& out) const override;
    float GetDPI() const override;
    void RequestOrientation(ScreenOrientation orientation) override;
    ScreenOrientation GetScreenOrientation() const override { return ScreenOrientation(g_ViewInfo.screenOrientation); }
    // Not an operation of this platform: prints a line and changes nothing.
    void SetScreenOrientation(ScreenOrientation orientation) override;
    void SetIsOrientationEnabled(EnabledOrientation orientation, bool enabled) override;
    void SetCutouts(const std::vector<Rectf>& cutouts) { m_Cutouts = cutouts; }

private:
    std::vector<Rectf> m_Cutouts;
};

// Creates, installs and hooks up the manager (a second call does nothing);
// ReleaseScreenManager removes and destroys it (nothing without one).
void InitScreenManager();
void ReleaseScreenManager();

// Swaps requested width and height when they contradict the orientation's
// shape (both must be at least 1; orientations 0 and 5 never swap).
void TweakExtentsForOrientation(int orientation);

ScreenOrientation ViewInfo_OnViewResized(uint32_t width, uint32_t height, ScreenOrientation orientation);
void ViewInfo_OnSafeAreaChanged(float x, float y, float width, float height);
// Converts reported cutouts into the current orientation's view pixels and
// hands them to the manager (dropped without one); count <= 0 empties it.
void ViewInfo_OnDisplayCutoutsChanged(const float* x, const float* y, const float* width, const float* height, int count);
void ViewInfo_OnBackbufferResized(uint32_t width, uint32_t height);
// The pending request's orientation while one waits, else the current one.
int ViewInfo_RequestedScreenOrientation();

namespace iphone
{
    void ShouldFireDisplaysUpdated();
    void ShouldFireWillPause();
    void ShouldFireWillResume();
    bool IsPauseScheduled();
    bool IsDisplaysUpdatedScheduled();
    bool IsResumeScheduled();
    // Displays updated, then will pause ("OnApplicationPause" true), then
    // will resume (false); each flag cleared as it is delivered.
    void DeliverPlatformEvents();
    // No user-interface request from the engine is ever pending here.
    void DeliverZeltoUIEvents();
    // Clears the three flags (tests).
    void ResetPlatformEventsForTests();
}

// Back to the load-time record (tests).
void ResetViewInfoForTests();

extern "C"
{
    int ZeltoReportResizeView(unsigned width, unsigned height, int orientation);
    void ZeltoReportSafeAreaChange(float x, float y, float width, float height);
    void ZeltoReportDisplayCutouts(const float* x, const float* y, const float* width, const float* height, int count);
    int ZeltoRequestedScreenOrientation();
    int ZeltoHasOrientationRequest();
    int ZeltoShouldAutorotate();
    int ZeltoShouldChangeAllowedOrientations();
    void ZeltoOrientationRequestWasCommitted();
    int ZeltoIsOrientationEnabled(int orientation);
    void ZeltoGetRenderingResolution(unsigned* width, unsigned* height);
    void ZeltoGetSystemResolution(unsigned* width, unsigned* height);
    void ZeltoRequestRenderingResolution(unsigned width, unsigned height);
    void ZeltoDeliverUIEvents();
}
