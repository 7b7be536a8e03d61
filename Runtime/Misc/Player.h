#pragma once
// The player's frame: the flags the player-loop entries consult, rendering a
// frame over every active display, the two present modes, the frame-started
// and frame-complete notifications, and the player's pause, focus, low-memory
// and quit handling.
//
// Present modes (the device's GetPresentMode):
//   0 present before update: the first frame presents at once (inside
//     PresentAfterDraw); every later frame presents at the start of the
//     next frame (the EarlyUpdate entry PresentBeforeUpdate), and only when
//     a frame was drawn.
//   1 present after draw: PresentAfterDraw presents.
// In batch mode PresentAndSync ends the dynamic vertex frame and presents
// nothing.
//
// Pause: 0 running, 2 paused (1 exists but is never asked for). SetPlayerPause
// performs a transition; SetPlayerPauseDirect only writes the state.
//
// Services that live above or beside this file (cameras, displays, the
// screen manager, splash, time and input managers, the playable director)
// are reached through the hooks below; a hook left null is a service that is
// absent, and its step is skipped (display count 1 and display 0 active
// when the display hooks are absent).
//
// Threads: main thread only. The frame flags are plain bools.

// ---- frame flags ---------------------------------------------------------------
bool IsWorldPlayingThisFrame();
void SetWorldPlayingThisFrame(bool playing);
bool IsFirstFrame();
void SetIsFirstFrame(bool first);
bool HasFrameToPresent();
void SetHasFrameToPresent(bool hasFrame);
bool NeedToPerformRendering();
void SetNeedToPerformRendering(bool render);
bool IsPlayerFocused();

// Renders every `interval`-th frame (1 = every frame, the default); the
// script side's on-demand rendering sets it. Values below 1 render every
// frame.
int GetRenderFrameInterval();
void SetRenderFrameInterval(int interval);

enum PlayerPause : int
{
    kPlayerRunning = 0,
    kPlayerPausing = 1,
    kPlayerPaused = 2,
};
PlayerPause GetPlayerPause();
void SetPlayerPauseDirect(PlayerPause pause);

// Called with 1 before and 0 after each present (null: none).
typedef void (*PlayerPresentCallback)(int beforePresent);
void SetPresentCallback(PlayerPresentCallback callback);

// ---- services -----------------------------------------------------------------
struct PlayerRenderServices
{
    void (*renderOffscreenCameras)() = nullptr;
    void (*renderCameras)(int displayIndex) = nullptr;
    // The host's display list: count and whether a display renders.
    int (*displayCount)() = nullptr;
    bool (*displayActive)(int displayIndex) = nullptr;
    // The screen manager's set-up of a display before its cameras draw.
    void (*setupDisplay)(int displayIndex) = nullptr;
    // Points the device at a display's back buffer.
    void (*setActiveDisplay)(int displayIndex) = nullptr;
    bool (*isStereoscopic)() = nullptr;
    // The splash sequence's drawing (display 0 only).
    void (*drawSplashFrame)() = nullptr;
    // The player settings' colour space (gamma without a hook).
    bool (*isLinearColorSpace)() = nullptr;
    // A scriptable render pipeline's intermediate renderers.
    bool (*usesRenderPipeline)() = nullptr;
    void (*cleanupIntermediateRenderers)() = nullptr;
};
PlayerRenderServices SetPlayerRenderServices(const PlayerRenderServices& services);

struct PlayerLifecycleServices
{
    // Whether the build settings and the player settings are loaded;
    // without a hook, whether their manager slots are filled.
    bool (*buildSettingsExist)() = nullptr;
    bool (*playerSettingsExist)() = nullptr;
    void (*setDirectorPaused)(bool paused) = nullptr;
    void (*setTimePaused)(bool paused) = nullptr;
    void (*setCursorInsideWindow)(bool inside) = nullptr;
    // reason 1: pause and quit, reason 4: focus.
    void (*allowCursorLock)(bool allow, int reason) = nullptr;
    void (*resetInputAfterPause)() = nullptr;
    void (*resetInput)() = nullptr;
    // Shows the cursor, moves it out of the window and unlocks it (quit).
    void (*releaseCursor)() = nullptr;
    void (*syncPlayerPrefs)() = nullptr;
    // The input manager's quit and unload requests; without hooks the
    // player keeps the two flags itself.
    bool (*getQuitRequests)(bool& quit, bool& unload) = nullptr;
    void (*setQuitRequests)(bool quit, bool unload) = nullptr;
};
PlayerLifecycleServices SetPlayerLifecycleServices(const PlayerLifecycleServices& services);

// The player preferences' write-back (ZeltoPause); nothing without a hook.
void SyncPlayerPrefs();

void GetPlayerQuitRequests(bool& quit, bool& unload);
void SetPlayerQuitRequests(bool quit, bool unload);

// ---- frame ------------------------------------------------------------------------
// Renders the frame over every active display; with `present` also ends the
// device frame and presents. A lost device that cannot be restored (its
// handling fails, or it is still invalid after three attempts) skips the
// frame (logged) and leaves the frame-to-present flag as it was.
void PlayerRender(bool present);
void RenderOverlays(int displayIndex);
// Presents per mode (see above), then clears the first-frame flag.
void PresentAfterDraw(int presentMode);
void PresentAndSync();
void PresentFrame();
void PlayerSendFrameStarted();
void PlayerSendFrameComplete(bool callXREndFrame);
void PlayerUpdateCanvases();
void PlayerCleanupCachedData();

// ---- pause, focus, memory, quit ---------------------------------------------------
void SetPlayerPause(PlayerPause pause, bool fireCallbacks);
void SetPlayerFocus(bool focused, bool force);
void NotifyPlayerLowMemory();
// Asks the scripts; true when the player quits (forced, or not refused).
bool NotifyPlayerQuit(bool forceQuit);

// Back to the load-time state: flags, pause, focus, interval, hooks (tests).
void ResetPlayerStateForTests();
