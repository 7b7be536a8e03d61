#pragma once
// A display link: a timer that calls its target once per screen refresh at
// the preferred rate, driven by the run loop it was added to. Here the
// "refresh" is the loop's clock: a link fires in a loop turn once 1/rate
// seconds have passed since it last fired (a late turn fires once, never a
// burst). Tests call Tick to fire it by hand.
//
// Ownership: the creator owns the link; a link removes itself from its run
// loop when invalidated or destroyed.
// Threads: the run loop's thread only.
#include <functional>

namespace uikit
{
class RunLoop;

class DisplayLink
{
public:
    explicit DisplayLink(std::function<void()> target);
    ~DisplayLink();
    DisplayLink(const DisplayLink&) = delete;
    DisplayLink& operator=(const DisplayLink&) = delete;

    // Starts firing from `loop` (one loop at a time).
    void AddToRunLoop(RunLoop& loop);
    // Stops for good: no further ticks, and the loop forgets the link.
    void Invalidate();
    bool IsValid() const { return m_Valid; }

    // A paused link keeps its schedule but does not call its target.
    void SetPaused(bool paused) { m_Paused = paused; }
    bool IsPaused() const { return m_Paused; }

    // Frames per second wanted; 0 or less means the screen's maximum (60).
    void SetPreferredFramesPerSecond(int fps) { m_PreferredFPS = fps; }
    int GetPreferredFramesPerSecond() const { return m_PreferredFPS; }
    double FrameInterval() const;

    // Calls the target now unless paused or invalid; true when it did.
    bool Tick();
    // Number of target calls so far.
    long TickCount() const { return m_Ticks; }

private:
    friend class RunLoop;
    // The run loop's check: ticks when due at `now`.
    bool FireIfDue(double now);

    std::function<void()> m_Target;
    RunLoop* m_Loop = nullptr;
    double m_LastFire = -1.0;
    int m_PreferredFPS = 0;
    long m_Ticks = 0;
    bool m_Paused = false;
    bool m_Valid = true;
};
} // namespace uikit
