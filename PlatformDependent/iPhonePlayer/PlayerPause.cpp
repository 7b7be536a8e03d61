/*
 * C entry points through which the host pauses, resumes and notifies the player. A change can come
 * in two stages: ZeltoWillPause or ZeltoWillResume schedules a platform event and raises a flag,
 * then ZeltoPause makes the change. The flag tells ZeltoPause not to send the scripts' message
 * itself.
 */
#include "PlatformDependent/iPhonePlayer/PlayerPause.h"

#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/BaseClasses/MessageIdentifier.h"
#include "Runtime/Misc/Player.h"
#include "Runtime/Threads/CurrentThread.h"

#include <cstdio>

namespace
{
    PlayerPlatformEventQueue s_Queue;
    bool s_WillPauseOrResumeFired = false;

    void WarnOffMainThread()
    {
        if (!CurrentThread::IsMainThread())
            std::printf("Warning: Calling ZeltoPause functions should be done on the main thread!\n");
    }

    // Schedules the event unless its opposite is already waiting.
    void ScheduleUnlessOpposite(PlayerPlatformEvent event, PlayerPlatformEvent opposite)
    {
        // Returning here leaves the flag down. If a will-pause event is still waiting when
        // ZeltoWillResume is called on a paused player, nothing is scheduled, and the following
        // ZeltoPause(0) sends OnApplicationPause itself.
        if (s_Queue.schedule == nullptr || s_Queue.isScheduled == nullptr || s_Queue.isScheduled(opposite))
            return;
        s_WillPauseOrResumeFired = true;
        s_Queue.schedule(event);
    }
}

PlayerPlatformEventQueue SetPlayerPlatformEventQueue(const PlayerPlatformEventQueue& queue)
{
    const PlayerPlatformEventQueue previous = s_Queue;
    s_Queue = queue;
    return previous;
}

bool GetWillPauseOrResumeFired() { return s_WillPauseOrResumeFired; }
void SetWillPauseOrResumeFired(bool fired) { s_WillPauseOrResumeFired = fired; }

extern "C" void ZeltoPause(int pause)
{
    WarnOffMainThread();
    // Any non-zero value pauses; the scripts hear of it only when the state
    // really changes, so a repeated pause (or resume) is silent.
    const bool paused = pause != 0;
    // Any state other than kPlayerRunning counts as paused here, whereas ZeltoIsPaused accepts
    // only kPlayerPaused.
    const bool changes = paused != (GetPlayerPause() != kPlayerRunning);
    if (changes && !s_WillPauseOrResumeFired)
        if (const MessageIdentifier* message = MessageIdentifier::Find("OnApplicationPause"))
            SendMessageToEveryone(*message, MessageData::FromBool(paused));
    // The flag covers a single call and is lowered even when the state did not change, so it
    // cannot silence a later pause.
    s_WillPauseOrResumeFired = false;
    SetPlayerPause(paused ? kPlayerPaused : kPlayerRunning, true);
    SyncPlayerPrefs();
}

extern "C" int ZeltoIsPaused()
{
    return GetPlayerPause() == kPlayerPaused ? 1 : 0;
}

extern "C" void ZeltoWillPause()
{
    WarnOffMainThread();
    if (GetPlayerPause() == kPlayerPaused)
        return;
    ScheduleUnlessOpposite(kPlatformEventWillPause, kPlatformEventWillResume);
}

extern "C" void ZeltoWillResume()
{
    WarnOffMainThread();
    if (GetPlayerPause() != kPlayerPaused)
        return;
    ScheduleUnlessOpposite(kPlatformEventWillResume, kPlatformEventWillPause);
}

extern "C" void ZeltoSetPlayerFocus(int focused)
{
    SetPlayerFocus(focused != 0, false);
}

extern "C" void ZeltoLowMemory()
{
    NotifyPlayerLowMemory();
}
