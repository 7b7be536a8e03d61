#pragma once
// The host's pause, focus and memory entry points (C linkage), over the
// player's pause state (Runtime/Misc/Player.h).
//
// Will-pause and will-resume reach the scripts as platform events delivered
// in the next frame ("OnApplicationPause"); the ZeltoPause that follows then
// does not send the message again. Without a platform-event queue installed
// nothing is scheduled and ZeltoPause sends the message itself, so the
// scripts always hear of a pause exactly once. ZeltoPause pauses for any
// non-zero value and sends nothing when the player is already in the state
// asked for.
//
// Threads: main thread. A call from another thread prints
// "Warning: Calling ZeltoPause functions should be done on the main thread!"
// and carries on.

enum PlayerPlatformEvent : int
{
    kPlatformEventWillPause = 0,
    kPlatformEventWillResume = 1,
};

// The screen manager's queue of platform events.
struct PlayerPlatformEventQueue
{
    bool (*isScheduled)(PlayerPlatformEvent event) = nullptr;
    void (*schedule)(PlayerPlatformEvent event) = nullptr;
};
// Installs the queue (both functions or neither); returns the previous one.
PlayerPlatformEventQueue SetPlayerPlatformEventQueue(const PlayerPlatformEventQueue& queue);

// Set by ZeltoWillPause/ZeltoWillResume when they schedule their event,
// cleared by ZeltoPause.
bool GetWillPauseOrResumeFired();
void SetWillPauseOrResumeFired(bool fired);

extern "C"
{
    void ZeltoPause(int pause);
    int ZeltoIsPaused();
    void ZeltoWillPause();
    void ZeltoWillResume();
    void ZeltoSetPlayerFocus(int focused);
    void ZeltoLowMemory();
}
