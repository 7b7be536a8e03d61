/*
 * Implements the platform-independent half of the screen state behind one process-wide manager
 * pointer and one set of service hooks. A resolution change takes two steps: RequestResolution
 * only records values, and SetRequestedResolution later hands them to the virtual
 * SetResolutionImmediate. Cursor locking is split the same way: the wanted mode and the reasons
 * against it are stored apart, and CommitCursorLockIfRequired derives from them the mode to send
 * on. Size and full-screen mode are read through virtuals, so a subclass override changes the
 * results here.
 */
#include "Runtime/Graphics/ScreenManager.h"

#include "Runtime/Graphics/LowerResBlitTexture.h"
#include "Runtime/Misc/ProcessArguments.h"

namespace
{
    ScreenManager* s_ScreenManager = nullptr;
    // Hooks start out null, so each use below tests its hook first.
    ScreenManagerServices s_Services;
}

ScreenManagerServices SetScreenManagerServices(const ScreenManagerServices& services)
{
    const ScreenManagerServices previous = s_Services;
    s_Services = services;
    return previous;
}

ScreenManager* GetScreenManagerPtr()
{
    return s_ScreenManager;
}

// Dereferences without a check, so a manager must be installed; code that may run earlier uses
// GetScreenManagerPtr.
ScreenManager& GetScreenManager()
{
    return *s_ScreenManager;
}

void SetScreenManager(ScreenManager* manager)
{
    s_ScreenManager = manager;
}

void ScreenManager::RequestResolution(int width, int height, FullscreenMode mode, int refreshRate)
{
    m_RequestedWidth = width;
    m_RequestedHeight = height;
    m_RequestedFullscreenMode = mode;
    m_RequestedRefreshRate = refreshRate;
}

bool ScreenManager::SetRequestedResolution()
{
    // A stop here leaves the request pending for a later call.
    if (!UpdateResolutionAfterPresent())
        return false;
    if (m_RequestedWidth == -1 && m_RequestedHeight == -1 && m_RequestedFullscreenMode == -1 && m_RequestedRefreshRate == -1)
        return false;
    // With a 1920x1080 screen and only width 1280 requested, this applies 1280x1080, the current
    // mode and refresh rate 0.
    const int width = m_RequestedWidth != -1 ? m_RequestedWidth : GetWidth();
    const int height = m_RequestedHeight != -1 ? m_RequestedHeight : GetHeight();
    const FullscreenMode mode = m_RequestedFullscreenMode != -1 ? m_RequestedFullscreenMode : GetFullscreenMode();
    const int refresh = m_RequestedRefreshRate != -1 ? m_RequestedRefreshRate : 0;
    // Cleared before the apply, so a request made from inside SetResolutionImmediate is kept for
    // the next call.
    m_RequestedWidth = m_RequestedHeight = m_RequestedFullscreenMode = m_RequestedRefreshRate = -1;
    SetResolutionImmediate(width, height, mode, refresh);
    return true;
}

Resolution ScreenManager::GetCurrentResolution() const
{
    Resolution resolution;
    resolution.width = GetWidth();
    resolution.height = GetHeight();
    resolution.refreshRate = 0;
    return resolution;
}

void ScreenManager::SetCursorInsideWindow(bool inside)
{
    m_CursorInsideWindow = inside;
    // Showing the cursor follows the lock, but the script-visible flag stays
    // what the scripts set.
    const bool visible = m_CursorVisible;
    SetShowCursor(GetShowCursor() && m_CursorLockMode != 1);
    m_CursorVisible = visible;
}

Rectf ScreenManager::GetSafeArea() const
{
    return Rectf(0.0f, 0.0f, float(GetWidth()), float(GetHeight()));
}

// Even with nothing pending this leaves a request behind, because an unset refresh rate becomes 0
// rather than -1.
void ScreenManager::ReapplyRequestedResolution()
{
    RequestResolution(m_RequestedWidth != -1 ? m_RequestedWidth : GetWidth(),
                      m_RequestedHeight != -1 ? m_RequestedHeight : GetHeight(),
                      m_RequestedFullscreenMode != -1 ? m_RequestedFullscreenMode : GetFullscreenMode(),
                      m_RequestedRefreshRate != -1 ? m_RequestedRefreshRate : 0);
}

bool ScreenManager::IsFullscreen() const
{
    const FullscreenMode mode = GetFullscreenMode();
    return mode >= -1 && mode <= 2;
}

void ScreenManager::SetIsOrientationEnabled(EnabledOrientation orientation, bool enabled)
{
    // Enabling portrait (1) and landscape right (8) from 0 gives 9; disabling portrait then leaves
    // 8.
    if (enabled)
        m_EnabledOrientations |= int32_t(orientation);
    else
        m_EnabledOrientations &= ~int32_t(orientation);
}

Rectf ScreenManager::GetRect(int displayIndex) const
{
    // Without the hook, display 0 counts as the primary one.
    const int primary = s_Services.primaryDisplayIndex != nullptr ? s_Services.primaryDisplayIndex() : 0;
    int width = 0;
    int height = 0;
    if (displayIndex != primary && s_Services.displayRenderingSize != nullptr &&
        s_Services.displayRenderingSize(displayIndex, width, height))
        return Rectf(0.0f, 0.0f, float(width), float(height));
    return Rectf(0.0f, 0.0f, float(GetWidth()), float(GetHeight()));
}

LowerResBlitTexture* ScreenManager::GetBlitTexture()
{
    // Kept by instance ID: the registry owns the object and may destroy it
    // (at shutdown), after which a new one is made.
    if (Object* existing = m_BlitTextureInstanceID != 0 ? Object::IDToPointer(m_BlitTextureInstanceID) : nullptr)
        return static_cast<LowerResBlitTexture*>(existing);
    LowerResBlitTexture* texture = Object::Produce<LowerResBlitTexture>();
    texture->Reset();
    texture->AwakeFromLoad(kInstantiateOrCreateFromCodeAwakeFromLoad);
    texture->SetHideFlags(Object::HideFlags(61));
    m_BlitTextureInstanceID = texture->GetInstanceID();
    return texture;
}

void ScreenManager::SetLockCursor(CursorLockMode mode)
{
    // Batch mode stores 0 instead of the mode, so lifting the disallow reasons later cannot bring
    // a lock back.
    m_CursorLockMode = IsBatchmode() ? 0 : mode;
    CommitCursorLockIfRequired();
}

// Reasons combine as bits: 1 and 4 give 5, and allowing 1 again leaves 4, which still blocks the
// lock. The wanted mode is not touched, so it returns once the last bit is cleared.
void ScreenManager::SetAllowCursorLock(bool allow, DisallowCursorLockReasons reasons)
{
    if (allow)
        m_DisallowCursorLockReasons &= ~reasons;
    else
        m_DisallowCursorLockReasons |= reasons;
    CommitCursorLockIfRequired();
}

void ScreenManager::CommitCursorLockIfRequired()
{
    const CursorLockMode target = m_DisallowCursorLockReasons != 0 ? 0 : m_CursorLockMode;
    // Where an explicit commit is required, taking a lock stops here, while releasing one still
    // goes through.
    if (IsExplicitCommitCursorLockRequired() && m_DisallowCursorLockReasons == 0 && m_CursorLockMode != 0)
        return;
    if (target == m_CommittedCursorLockMode)
        return;
    // Recorded before the call, so a nested commit for the same target ends at the test above.
    m_CommittedCursorLockMode = target;
    SetLockCursorInternal(target);
}

void ScreenManager::UpdateCursorInsideWindowFromInputManager()
{
    float x = -1.0f;
    float y = -1.0f;
    const bool known = s_Services.getMousePosition != nullptr && s_Services.getMousePosition(x, y);
    SetCursorInsideWindow(known && x >= 0.0f && y >= 0.0f && x < float(GetWidth()) && y < float(GetHeight()));
}

// Each flag sets or clears its bit, so earlier choices are overwritten. Indices 0 and 3 allowed
// give 1 | 4 = 5.
void ScreenManager::EnableOrientationsFromPlayerSettings()
{
    auto allowed = [](int index) { return s_Services.autoRotationAllowed != nullptr && s_Services.autoRotationAllowed(index); };
    SetIsOrientationEnabled(kAutorotateToPortrait, allowed(0));
    SetIsOrientationEnabled(kAutorotateToPortraitUpsideDown, allowed(1));
    SetIsOrientationEnabled(kAutorotateToLandscapeRight, allowed(2));
    SetIsOrientationEnabled(kAutorotateToLandscapeLeft, allowed(3));
}

void ScreenManager::RequestConcreteOrientationFromPlayerSettings(int defaultOrientation)
{
    // The setting's numbers are not ScreenOrientation values: 2 becomes kLandscapeRight (4) and 3
    // becomes kLandscapeLeft (3), so a cast or a fixed offset would not do.
    switch (defaultOrientation)
    {
        case 0: RequestOrientation(kPortrait); break;
        case 1: RequestOrientation(kPortraitUpsideDown); break;
        case 2: RequestOrientation(kLandscapeRight); break;
        case 3: RequestOrientation(kLandscapeLeft); break;
        default: break;
    }
}
