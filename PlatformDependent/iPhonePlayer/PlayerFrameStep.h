#pragma once
// One frame of the script-facing steps of the player loop, in the loop's
// order, until the full player loop exists:
//   EarlyUpdate     delayed calls of the start-up frame (first Start calls)
//   FixedUpdate     one fixed step at the frame's time: behaviours'
//                   FixedUpdate, then the fixed-rate delayed calls
//   Update          behaviours' Update, then the frame-rate delayed calls
//                   (invokes, coroutines)
//   PreLateUpdate   behaviours' LateUpdate
//   PostLateUpdate  the frame-rate delayed calls again, then the queued host
//                   messages (ZeltoSendMessage)
//   end of frame    delayed calls waiting for the end of the frame
//
// The step owns the engine clock while it exists: it installs a manual
// clock on construction, moves it to each frame's time, and puts the
// previous clock back on destruction.
//
// Threads: main thread only. Needs the delayed-call manager loaded (it is a
// global manager); without one the delayed-call steps are skipped.
#include "Runtime/Misc/TimeManager.h"

#include <cstdint>

class PlayerFrameStep
{
public:
    PlayerFrameStep();
    ~PlayerFrameStep();
    PlayerFrameStep(const PlayerFrameStep&) = delete;
    PlayerFrameStep& operator=(const PlayerFrameStep&) = delete;

    // Runs one frame at `frameTime` seconds (not earlier than the last).
    void RunFrame(double frameTime);
    // Frames run so far (the first frame is 1).
    int64_t GetFrameCount() const { return m_Clock.GetFrameCount(); }

private:
    ManualTimeManager m_Clock;
    TimeManager* m_PreviousClock;
};
