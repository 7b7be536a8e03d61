#pragma once
// The engine's one owner of screen state: the size the engine renders at,
// the interface orientation and the orientations auto-rotation may use, the
// safe area and display cutouts, brightness, DPI, screen sleep and the
// (desktop-style) cursor state.
//
// `ScreenManager` is the platform-independent base; the player creates its
// one concrete subclass (PlatformDependent/iPhonePlayer/ScreenManagerIPhone.h)
// and installs it here with SetScreenManager, so engine code above the host
// floor can ask the screen without knowing the platform. On the device the
// host layer owns the real view and back buffer: the screen manager records
// requests that the host polls and learns the results through the host's
// reports; it resizes nothing itself.
//
// Orientation codes (shared with the host): 0 unknown, 1 portrait, 2 portrait
// upside down, 3 landscape left, 4 landscape right, 5 auto-rotation (a
// request only). Enabled orientations are bits 1 << (code - 1).
//
// Ownership: the installed manager belongs to whoever installed it (the
// player's InitScreenManager). The blit texture is an engine object owned by
// the object registry.
// Threads: main thread only; nothing here locks.
#include "Runtime/ValueTypes/Rect.h"

#include <cstdint>
#include <vector>

class LowerResBlitTexture;

enum ScreenOrientation : int32_t
{
    kScreenOrientationUnknown = 0,
    kPortrait = 1,
    kPortraitUpsideDown = 2,
    kLandscapeLeft = 3,
    kLandscapeRight = 4,
    kAutoRotation = 5,
};

enum EnabledOrientation : int32_t
{
    kAutorotateToPortrait = 1,
    kAutorotateToPortraitUpsideDown = 2,
    kAutorotateToLandscapeLeft = 4,
    kAutorotateToLandscapeRight = 8,
};

// -1 is "no mode"; -1..2 count as full screen.
typedef int32_t FullscreenMode;
// 0 none, 1 locked; other values are further lock modes treated alike.
typedef int32_t CursorLockMode;
// Bit 1: paused or quitting; bit 4: no focus.
typedef int32_t DisallowCursorLockReasons;

struct Resolution
{
    int32_t width = 0;
    int32_t height = 0;
    int32_t refreshRate = 0;
};

class ScreenManager
{
public:
    ScreenManager() = default;
    virtual ~ScreenManager() = default;
    ScreenManager(const ScreenManager&) = delete;
    ScreenManager& operator=(const ScreenManager&) = delete;

    virtual void RequestResolution(int width, int height, FullscreenMode mode, int refreshRate);
    // Applies a pending resolution request (once a frame): false with nothing
    // pending or when the platform applies sizes after present.
    virtual bool SetRequestedResolution();
    virtual bool UpdateResolutionAfterPresent() { return true; }
    virtual bool SetResolutionImmediate(int, int, FullscreenMode, int) { return false; }
    virtual void SetupDisplay(int) {}
    virtual void GetResolutions(std::vector<Resolution>& out) const { out.clear(); }
    virtual Resolution GetSystemResolution() const { return GetCurrentResolution(); }
    virtual Resolution GetCurrentResolution() const;
    virtual float GetBrightness() const { return 1.0f; }
    virtual void SetBrightness(float) {}
    virtual bool GetShowCursor() const { return true; }
    virtual void SetShowCursor(bool) {}
    virtual void RestoreCursorLock() {}
    virtual bool IsExplicitCommitCursorLockRequired() const { return false; }
    virtual bool GetAllowLayeredRendering() const { return true; }
    virtual void SetAllowLayeredRendering(bool) {}
    virtual int GetScreenTimeout() const { return -1; }
    virtual void SetScreenTimeout(int) {}
    virtual bool GetCursorInsideWindow() const { return m_CursorInsideWindow; }
    virtual void SetCursorInsideWindow(bool inside);
    virtual int GetWidth() const = 0;
    virtual int GetHeight() const = 0;
    virtual Rectf GetSafeArea() const;
    virtual void GetCutouts(std::vector<Rectf>& out) const { out.clear(); }
    // Requests the pending values again, each -1 replaced by the current one.
    virtual void ReapplyRequestedResolution();
    virtual float GetDPI() const { return 0.0f; }
    virtual bool IsFullscreen() const;
    virtual FullscreenMode GetFullscreenMode() const { return m_FullscreenMode; }
    virtual bool IsStereoscopic() const { return false; }
    virtual bool IsMultiDisplayEnabled() const { return false; }
    virtual bool IsHDRDisplayEnabled() const { return false; }
    virtual void RequestOrientation(ScreenOrientation orientation) { m_RequestedOrientation = orientation; }
    virtual ScreenOrientation GetScreenOrientation() const { return m_ScreenOrientation; }
    virtual void SetScreenOrientation(ScreenOrientation orientation) { m_ScreenOrientation = orientation; }
    virtual void SetIsOrientationEnabled(EnabledOrientation orientation, bool enabled);
    virtual void SetLockCursorInternal(CursorLockMode) {}

    // The rectangle of a display: (0, 0, its rendering size) for a display
    // other than the primary one that the display hook knows, else the
    // screen's (0, 0, width, height).
    Rectf GetRect(int displayIndex) const;
    // Created on first call (hidden, never saved) and kept.
    LowerResBlitTexture* GetBlitTexture();
    void SetLockCursor(CursorLockMode mode);
    void SetAllowCursorLock(bool allow, DisallowCursorLockReasons reasons);
    void CommitCursorLockIfRequired();
    // Inside when 0 <= x < width and 0 <= y < height of the mouse position
    // the input hook gives (outside without one).
    void UpdateCursorInsideWindowFromInputManager();
    // Enables portrait, upside down, landscape right, landscape left from the
    // player settings' auto-rotation flags (in that order).
    void EnableOrientationsFromPlayerSettings();
    // Player-settings default orientation code (0 portrait, 1 upside down,
    // 2 landscape right, 3 landscape left) to a request; others nothing.
    void RequestConcreteOrientationFromPlayerSettings(int defaultOrientation);

    int32_t GetEnabledOrientations() const { return m_EnabledOrientations; }
    ScreenOrientation GetRequestedOrientation() const { return m_RequestedOrientation; }
    CursorLockMode GetLockCursor() const { return m_CursorLockMode; }
    CursorLockMode GetCommittedLockCursor() const { return m_CommittedCursorLockMode; }
    DisallowCursorLockReasons GetDisallowCursorLockReasons() const { return m_DisallowCursorLockReasons; }

protected:
    int m_RequestedWidth = -1;
    int m_RequestedHeight = -1;
    FullscreenMode m_RequestedFullscreenMode = -1;
    int m_RequestedRefreshRate = -1;

private:
    CursorLockMode m_CursorLockMode = 0;
    CursorLockMode m_CommittedCursorLockMode = 0;
    DisallowCursorLockReasons m_DisallowCursorLockReasons = 0;
    bool m_CursorVisible = true;
    bool m_CursorInsideWindow = false;
    FullscreenMode m_FullscreenMode = -1;
    int32_t m_EnabledOrientations = 0;
    ScreenOrientation m_ScreenOrientation = kPortrait;
    ScreenOrientation m_RequestedOrientation = kScreenOrientationUnknown;
    int32_t m_BlitTextureInstanceID = 0;
};

// What the screen manager reads of services that live elsewhere (the input
// manager, the player settings, the host's display list). A null hook is an
// absent service: no mouse position (cursor outside), no orientation allowed,
// no secondary displays.
struct ScreenManagerServices
{
    bool (*getMousePosition)(float& x, float& y) = nullptr;
    // Player settings: auto-rotation allowed per index (0 portrait, 1 upside
    // down, 2 landscape right, 3 landscape left).
    bool (*autoRotationAllowed)(int index) = nullptr;
    int (*primaryDisplayIndex)() = nullptr;
    // A display's rendering size; false when there is no such display.
    bool (*displayRenderingSize)(int displayIndex, int& width, int& height) = nullptr;
};
// Installs the hooks; returns the previous set (tests restore it).
ScreenManagerServices SetScreenManagerServices(const ScreenManagerServices& services);

// The installed manager, or null before InitScreenManager / after release.
ScreenManager* GetScreenManagerPtr();
// Callers that run only while the player is up rely on it existing.
ScreenManager& GetScreenManager();
// Installs (or, with null, removes) the process's manager; the caller keeps
// ownership.
void SetScreenManager(ScreenManager* manager);
