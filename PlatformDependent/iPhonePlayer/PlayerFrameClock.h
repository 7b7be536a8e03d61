#pragma once
// A frame clock for a player driven with given frame times (the player tool,
// tests), in place of the time manager until one is installed: while it
// exists it is the engine's clock (GetTimeManager) and the player loop's
// time hooks.
//   sync 0     starts the frame at the time set by SetNextFrameTime (frames
//              never go backwards: an earlier time keeps the last one)
//   FixedUpdate one pass per fixed step of `fixedDeltaTime` seconds due up to
//              the frame time; the fixed time is the step's end, and readers
//              see it (GetCurTime) while the pass runs
//   frame count the frames started
// A delta of zero or less runs no fixed step (the loop's cap would stop it
// anyway).
//
// Ownership: one clock at a time; the destructor puts back the clock and
// hooks it replaced.
// Threads: main thread only.
#include "Runtime/Misc/PlayerLoop.h"
#include "Runtime/Misc/TimeManager.h"

class PlayerFrameClock
{
public:
    explicit PlayerFrameClock(double fixedDeltaTime = 0.02);
    ~PlayerFrameClock();
    PlayerFrameClock(const PlayerFrameClock&) = delete;
    PlayerFrameClock& operator=(const PlayerFrameClock&) = delete;

    void SetNextFrameTime(double seconds) { m_NextFrameTime = seconds; }
    int64_t GetFrameCount() const { return m_Clock.GetFrameCount(); }
    const TimeManager& GetClock() const { return m_Clock; }

private:
    static void Sync(int position);
    static bool StepFixedTime();
    static int64_t FrameCount();

    ManualTimeManager m_Clock;
    double m_FixedDeltaTime;
    double m_NextFrameTime = 0.0;
    double m_FixedTime = 0.0;
    TimeManager* m_PreviousClock;
    PlayerLoopTimeHooks m_PreviousHooks;
};
