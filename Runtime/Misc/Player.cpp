/*
 * Runs the frame-level and lifecycle side of the player from one process-wide state block.
 * Rendering goes from the offscreen cameras over each active display's cameras and overlays to the
 * presentation; pause, focus, low memory and quit are passed on to native listeners and script
 * code. Much of the outside is reached through function tables that others install, where a null
 * entry means a default answer or no action. The frame flags kept here link the steps: rendering
 * marks a frame as waiting, presenting clears the mark.
 */
#include "Runtime/Misc/Player.h"

#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/ManagerContext.h"
#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/BaseClasses/MessageIdentifier.h"
#include "Runtime/Core/GlobalCallbacks.h"
#include "Runtime/GameCode/DelayedCallManager.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/Graphics/GraphicsLoopHooks.h"
#include "Runtime/Graphics/RenderTexture.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Misc/PlayerLoop.h"
#include "Runtime/Misc/ProcessArguments.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Mono/ScriptingInvocation.h"
#include "Runtime/PreloadManager/PreloadManager.h"
#include "Runtime/Profiler/ProfilerMarker.h"
#include "Runtime/SceneManager/SceneManager.h"
#include "Runtime/Scripting/CoreScriptingClasses.h"
#include "Runtime/Scripting/ScriptingInvokers.h"

namespace
{
    profiling::Marker s_EndOfFrameMarker(0, "PlayerEndOfFrame", 0);
    // Allows three recovery calls: attempts 0, 1 and 2 call HandleInvalidState, and attempt 3
    // gives the frame up before a fourth call.
    constexpr int kMaxInvalidStateAttempts = 3;

    struct PlayerState
    {
        bool worldPlayingThisFrame = false;
        bool firstFrame = true;
        bool frameToPresent = true;
        bool needToPerformRendering = true;
        bool focused = true;
        int renderFrameInterval = 1;
        PlayerPause pause = kPlayerRunning;
        PlayerPresentCallback presentCallback = nullptr;
        PlayerRenderServices render;
        PlayerLifecycleServices lifecycle;
        bool quitRequested = false;
        bool unloadRequested = false;
    };
    // Initialised at compile time, so a setter called from another file's static constructor finds
    // the state ready and its value is not overwritten later. New fields need constant default
    // values.
    constinit PlayerState s_State;

    bool BuildSettingsExist()
    {
        if (s_State.lifecycle.buildSettingsExist != nullptr)
            return s_State.lifecycle.buildSettingsExist();
        return GetManagerPtrFromContext(ManagerContext::kBuildSettings) != nullptr;
    }

    bool PlayerSettingsExist()
    {
        if (s_State.lifecycle.playerSettingsExist != nullptr)
            return s_State.lifecycle.playerSettingsExist();
        return GetManagerPtrFromContext(ManagerContext::kPlayerSettings) != nullptr;
    }

    void SendToEveryone(const char* message, const MessageData& data)
    {
        if (const MessageIdentifier* identifier = MessageIdentifier::Find(message))
            SendMessageToEveryone(*identifier, data);
    }

    void AllowCursorLock(bool allow, int reason)
    {
        if (s_State.lifecycle.allowCursorLock != nullptr)
            s_State.lifecycle.allowCursorLock(allow, reason);
    }

    // A static script method of the core table, when the script side is up.
    void InvokeCoreMethod(ScriptingMethodPtr CoreScriptingClasses::*slot)
    {
        // The slot is a member pointer rather than a method, so the table is read only after it is
        // known to be built.
        if (GetMonoManagerPtr() == nullptr || !IsCoreScriptingClassesBuilt())
            return;
        ScriptingMethodPtr method = GetCoreScriptingClassesPtr()->*slot;
        if (method == nullptr)
            return;
        ScriptingInvocation invocation(method);
        ScriptingExceptionPtr exception = nullptr;
        invocation.Invoke(&exception);
    }

    int DisplayCount()
    {
        // With no render services there is one display, number 0, and it is active, so the frame
        // loop still runs once and sends its events and overlays.
        return s_State.render.displayCount != nullptr ? s_State.render.displayCount() : 1;
    }

    bool DisplayActive(int display)
    {
        return s_State.render.displayActive != nullptr ? s_State.render.displayActive(display) : display == 0;
    }

    void SetupDisplay(int display)
    {
        if (s_State.render.setupDisplay != nullptr)
            s_State.render.setupDisplay(display);
    }

    bool IsLinearColorSpace()
    {
        return s_State.render.isLinearColorSpace != nullptr && s_State.render.isLinearColorSpace();
    }
}

bool IsWorldPlayingThisFrame() { return s_State.worldPlayingThisFrame; }
void SetWorldPlayingThisFrame(bool playing) { s_State.worldPlayingThisFrame = playing; }
bool IsFirstFrame() { return s_State.firstFrame; }
void SetIsFirstFrame(bool first) { s_State.firstFrame = first; }
bool HasFrameToPresent() { return s_State.frameToPresent; }
void SetHasFrameToPresent(bool hasFrame) { s_State.frameToPresent = hasFrame; }
bool NeedToPerformRendering() { return s_State.needToPerformRendering; }
void SetNeedToPerformRendering(bool render) { s_State.needToPerformRendering = render; }
bool IsPlayerFocused() { return s_State.focused; }
int GetRenderFrameInterval() { return s_State.renderFrameInterval; }
void SetRenderFrameInterval(int interval) { s_State.renderFrameInterval = interval; }
PlayerPause GetPlayerPause() { return s_State.pause; }
// Stores the value and nothing else; services, cursor lock and listeners are reached only through
// SetPlayerPause.
void SetPlayerPauseDirect(PlayerPause pause) { s_State.pause = pause; }
void SetPresentCallback(PlayerPresentCallback callback) { s_State.presentCallback = callback; }

// Replaces the whole table, so a field left null drops the function installed before. The returned
// table lets the caller put the old one back.
PlayerRenderServices SetPlayerRenderServices(const PlayerRenderServices& services)
{
    PlayerRenderServices previous = s_State.render;
    s_State.render = services;
    return previous;
}

PlayerLifecycleServices SetPlayerLifecycleServices(const PlayerLifecycleServices& services)
{
    PlayerLifecycleServices previous = s_State.lifecycle;
    s_State.lifecycle = services;
    return previous;
}

void SyncPlayerPrefs()
{
    if (s_State.lifecycle.syncPlayerPrefs != nullptr)
        s_State.lifecycle.syncPlayerPrefs();
}

void GetPlayerQuitRequests(bool& quit, bool& unload)
{
    // Getter and setter each test their own function pointer. Installing just one of the pair
    // would read and write the flags in different places, so install both or neither.
    if (s_State.lifecycle.getQuitRequests != nullptr)
    {
        s_State.lifecycle.getQuitRequests(quit, unload);
        return;
    }
    quit = s_State.quitRequested;
    unload = s_State.unloadRequested;
}

void SetPlayerQuitRequests(bool quit, bool unload)
{
    if (s_State.lifecycle.setQuitRequests != nullptr)
    {
        s_State.lifecycle.setQuitRequests(quit, unload);
        return;
    }
    s_State.quitRequested = quit;
    s_State.unloadRequested = unload;
}

// ---- frame ------------------------------------------------------------------------

void PlayerRender(bool present)
{
    GfxDevice* device = GetGfxDevice();
    if (device == nullptr)
        return;
    // A device that reports the state handled but stays invalid would hold
    // the frame forever: a few attempts, then the frame is skipped.
    for (int attempt = 0; !device->IsValidState(); ++attempt)
    {
        if (attempt == kMaxInvalidStateAttempts || !device->HandleInvalidState())
        {
            LogString("Skipped rendering frame because GfxDevice is in invalid state (device lost)");
            return;
        }
    }
    device->SetSRGBWrite(IsLinearColorSpace());
    const PlayerRenderServices& render = s_State.render;
    if (render.renderOffscreenCameras != nullptr)
        render.renderOffscreenCameras();
    // Offscreen cameras may leave their texture active; without the reset the displays would be
    // drawn into it.
    RenderTexture::SetActive(nullptr);
    // A call with `present` false does not end the frame here, so a later call may find it still
    // open.
    if (!device->IsInsideFrame())
        device->BeginFrame();

    const int displays = DisplayCount();
    for (int display = 0; display < displays; ++display)
    {
        if (!DisplayActive(display))
            continue;
        SetupDisplay(display);
        if (render.setActiveDisplay != nullptr)
            render.setActiveDisplay(display);
        if (render.renderCameras != nullptr)
            render.renderCameras(display);
        CallPlayerLoopDisplayFrameEvent(kFrameEventAfterDisplayCameras, display);
        CallPlayerLoopFrameEvent(kFrameEventAfterDisplayCameras2);
        // The first overlay pass draws to the current eye, which is the left as long as this block
        // restores it afterwards; the second draws to the right.
        if (render.isStereoscopic != nullptr && render.isStereoscopic())
        {
            RenderOverlays(display);
            device->SetStereoTarget(kStereoscopicEyeRight);
            RenderOverlays(display);
            device->SetStereoTarget(kStereoscopicEyeLeft);
        }
        else
            RenderOverlays(display);
    }

    GfxDevice::EndGraphicsJobs(kGfxJobsSyncEndOfFrame);
    RenderTexture::SetActive(nullptr);
    if (render.usesRenderPipeline != nullptr && render.usesRenderPipeline() && render.cleanupIntermediateRenderers != nullptr)
        render.cleanupIntermediateRenderers();
    // Set before presenting because PresentFrame clears it. With `present` false it stays set and
    // tells that a finished frame is waiting.
    SetHasFrameToPresent(true);
    if (present)
    {
        device->EndFrame();
        PresentFrame();
    }
    SetupDisplay(0);
}

void RenderOverlays(int displayIndex)
{
    GfxDevice* device = GetGfxDevice();
    if (device == nullptr)
        return;
    // Overlays are drawn with sRGB writing off; the caller's setting is put back so that the
    // cameras of the next display are not affected.
    const bool srgb = device->GetSRGBWrite();
    device->SetSRGBWrite(false);
    CallPlayerLoopDisplayFrameEvent(kFrameEventOverlay, displayIndex);
    if (displayIndex == 0 && s_State.render.drawSplashFrame != nullptr)
        s_State.render.drawSplashFrame();
    device->SetSRGBWrite(srgb);
}

void PresentAfterDraw(int presentMode)
{
    // Mode 1 presents on each call, mode 0 on the first frame only, other values never. In mode 0
    // the first call presents and the second does not, since the flag is cleared below either way.
    if (presentMode == 1 || (presentMode == 0 && IsFirstFrame()))
        PresentAndSync();
    SetIsFirstFrame(false);
}

void PresentAndSync()
{
    if (IsBatchmode())
    {
        // Batch mode presents nothing, but the dynamic vertex buffer frame still has to be ended,
        // as PresentFrame would do.
        if (GfxDevice* device = GetGfxDevice())
            device->EndDynamicVBOFrame();
        return;
    }
    if (s_State.presentCallback != nullptr)
        s_State.presentCallback(1);
    PresentFrame();
    if (s_State.presentCallback != nullptr)
        s_State.presentCallback(0);
}

void PresentFrame()
{
    GfxDevice* device = GetGfxDevice();
    if (device == nullptr)
        return;
    device->EndDynamicVBOFrame();
    device->SetInvertProjectionMatrix(false);
    device->PresentFrame();
    SetHasFrameToPresent(false);
}

void PlayerSendFrameStarted()
{
    CallPlayerLoopFrameEvent(kFrameEventXRBeginFrame);
    CallPlayerLoopFrameEvent(kFrameEventFrameStarted2);
    CallPlayerLoopFrameEvent(kFrameEventFrameStarted1);
    CallPlayerLoopFrameEvent(kFrameEventOnBeforeRender);
}

void PlayerSendFrameComplete(bool callXREndFrame)
{
    profiler_begin(&s_EndOfFrameMarker);
    if (auto* delayed = static_cast<DelayedCallManager*>(GetManagerPtrFromContext(ManagerContext::kDelayedCallManager)))
        delayed->Update(DelayedCallManager::kEndOfFrame);
    if (callXREndFrame)
        CallPlayerLoopFrameEvent(kFrameEventXREndFrame);
    profiler_end(&s_EndOfFrameMarker);
}

void PlayerUpdateCanvases()
{
    CallPlayerLoopFrameEvent(kFrameEventCanvasUpdate1);
    CallPlayerLoopFrameEvent(kFrameEventCanvasUpdate2);
}

void PlayerCleanupCachedData()
{
    graphicsloop::PlayerCleanupCachedData();
    CallPlayerLoopFrameEvent(kFrameEventCleanupCachedData);
}

// ---- pause, focus, memory, quit ---------------------------------------------------

void SetPlayerPause(PlayerPause pause, bool fireCallbacks)
{
    // Pausing is a step towards paused, so a request to go from paused back to pausing is ignored,
    // as is a repeated state. Without build settings nothing changes, not even the stored state.
    if (pause == s_State.pause || (pause == kPlayerPausing && s_State.pause == kPlayerPaused) || !BuildSettingsExist())
        return;
    const PlayerLifecycleServices& services = s_State.lifecycle;
    const bool paused = pause != kPlayerRunning;
    if (services.setDirectorPaused != nullptr)
        services.setDirectorPaused(paused);
    if (services.setTimePaused != nullptr)
        services.setTimePaused(pause == kPlayerPaused);
    if (pause == kPlayerPaused && services.setCursorInsideWindow != nullptr)
        services.setCursorInsideWindow(false);
    AllowCursorLock(pause == kPlayerRunning, 1);
    if (pause == kPlayerRunning)
    {
        if (services.resetInputAfterPause != nullptr)
            services.resetInputAfterPause();
        AllowCursorLock(true, 1);
    }
    // Stored after the services ran and before the listeners, so services still read the old state
    // and listeners the new one.
    s_State.pause = pause;
    // Running to pausing to paused calls the listeners once, with true; pausing itself is not
    // reported. Going back to running reports false.
    if (fireCallbacks && (pause == kPlayerRunning || pause == kPlayerPaused))
        GlobalCallbacks::Get().playerPaused.Invoke(pause == kPlayerPaused);
}

void SetPlayerFocus(bool focused, bool force)
{
    // Comes before the early return, so the cursor lock follows even when the focus is unchanged.
    AllowCursorLock(focused, 4);
    if (!BuildSettingsExist() || (focused == s_State.focused && !force))
        return;
    // Stored before scripts are told, so a handler that leads to IsPlayerFocused gets the new
    // value.
    s_State.focused = focused;
    if (!focused && s_State.lifecycle.resetInput != nullptr)
        s_State.lifecycle.resetInput();
    if (GetMonoManagerPtr() != nullptr)
    {
        ScriptingExceptionPtr exception = nullptr;
        Scripting::ZeltoEngine::ApplicationProxy::InvokeFocusChanged(focused, &exception);
    }
    SendToEveryone("OnApplicationFocus", MessageData::FromBool(focused));
}

void NotifyPlayerLowMemory()
{
    GlobalCallbacks::Get().lowMemory.Invoke();
    InvokeCoreMethod(&CoreScriptingClasses::application_CallLowMemory);
}

bool NotifyPlayerQuit(bool forceQuit)
{
    if (!PlayerSettingsExist())
        return true;
    // Both requests are raised before the message, so that a handler of OnApplicationQuit can
    // still withdraw them.
    SetPlayerQuitRequests(true, true);
    SendToEveryone("OnApplicationQuit", MessageData());
    if (GetMonoManagerPtr() != nullptr)
    {
        // A script side without the method has nothing to refuse with.
        const bool canRefuse = IsCoreScriptingClassesBuilt() && GetCoreScriptingClassesPtr()->application_Internal_ApplicationWantsToQuit != nullptr;
        ScriptingExceptionPtr exception = nullptr;
        // A forced quit never asks the scripts, because the condition stops at forceQuit.
        if (canRefuse && !forceQuit && !Scripting::ZeltoEngine::ApplicationProxy::Internal_ApplicationWantsToQuit(&exception))
            SetPlayerQuitRequests(false, false);
    }
    // Read back rather than assumed, since a message handler or the script refusal may have
    // cleared the flags. One flag left set is enough to go on: quit false with unload true still
    // returns true.
    bool quit = false, unload = false;
    GetPlayerQuitRequests(quit, unload);
    if (!forceQuit && !quit && !unload)
        return false;
    if (GetMonoManagerPtr() != nullptr)
    {
        ScriptingExceptionPtr exception = nullptr;
        Scripting::ZeltoEngine::ApplicationProxy::Internal_ApplicationQuit(&exception);
    }
    if (s_State.lifecycle.releaseCursor != nullptr)
        s_State.lifecycle.releaseCursor();
    AllowCursorLock(false, 1);
    // Preloading is stopped first, so that the scenes waiting to load are dropped with no preload
    // work still going on.
    StopPreloadManager();
    if (RuntimeSceneManager* scenes = GetSceneManagerIfExists())
        scenes->ClearAndUnloadWaitingForLoadingScenes();
    return true;
}

void ResetPlayerStateForTests()
{
    // Also drops the installed services and the present callback, so a test has to install its own
    // afterwards.
    s_State = PlayerState();
}
