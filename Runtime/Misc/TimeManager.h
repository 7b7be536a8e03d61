#pragma once
// The time values the frame-driven engine services read: the time of the
// fixed step, the time of the frame, the time of the step now running and the
// frame count. The player loop owns the clock that advances them; until it
// installs one, readers see a clock stopped at zero. Tests install a
// ManualTimeManager and advance it themselves.
//
// Ownership: the installer owns the installed clock and must uninstall it
// (SetTimeManager(previous)) before destroying it.
// Threads: install and read on the main thread only.
#include <cstdint>

class TimeManager
{
public:
    virtual ~TimeManager() = default;

    // Seconds since start-up of the fixed step last run.
    virtual double GetFixedTime() const = 0;
    // Seconds since start-up of the current frame.
    virtual double GetFrameTime() const = 0;
    // The fixed time while a fixed step runs, else the frame time.
    virtual double GetCurTime() const = 0;
    virtual int64_t GetFrameCount() const = 0;
};

// A clock whose values are set by its owner.
class ManualTimeManager : public TimeManager
{
public:
    double GetFixedTime() const override { return m_FixedTime; }
    double GetFrameTime() const override { return m_FrameTime; }
    double GetCurTime() const override { return m_InFixedStep ? m_FixedTime : m_FrameTime; }
    int64_t GetFrameCount() const override { return m_FrameCount; }

    // Starts the next frame at `frameTime`.
    void BeginFrame(double frameTime)
    {
        m_FrameTime = frameTime;
        ++m_FrameCount;
    }
    void SetFixedTime(double fixedTime) { m_FixedTime = fixedTime; }
    void SetInFixedStep(bool inFixedStep) { m_InFixedStep = inFixedStep; }

private:
    double m_FixedTime = 0.0;
    double m_FrameTime = 0.0;
    int64_t m_FrameCount = 0;
    bool m_InFixedStep = false;
};

namespace TimeManagerDetail
{
    inline ManualTimeManager& StoppedClock()
    {
        static ManualTimeManager s_Stopped;
        return s_Stopped;
    }
    inline TimeManager*& Installed()
    {
        static TimeManager* s_Installed = nullptr;
        return s_Installed;
    }
}

// The installed clock, or one stopped at zero.
inline const TimeManager& GetTimeManager()
{
    TimeManager* installed = TimeManagerDetail::Installed();
    return installed != nullptr ? *installed : TimeManagerDetail::StoppedClock();
}

// Installs `clock` (null uninstalls); returns the previous one.
inline TimeManager* SetTimeManager(TimeManager* clock)
{
    TimeManager* previous = TimeManagerDetail::Installed();
    TimeManagerDetail::Installed() = clock;
    return previous;
}
