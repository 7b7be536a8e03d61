#pragma once
// The clock playback runs on: seconds on a monotonic time line. Players,
// and the clients that time frames, read the process's current clock; a
// test installs a manual one for its scope so playback advances only when
// it says.
//
// Threads: Now from any thread; install clocks on the main thread while no
// player runs.
#include <atomic>
#include <memory>

namespace avp
{
class Clock
{
public:
    virtual ~Clock() = default;
    virtual double Now() const = 0;
};

// The steady system clock unless a test installed another.
std::shared_ptr<Clock> GetCurrentClock();
// Installs clock (null restores the system clock); returns the previous one.
std::shared_ptr<Clock> SetCurrentClock(std::shared_ptr<Clock> clock);

class ManualClock : public Clock
{
public:
    double Now() const override { return m_Now.load(std::memory_order_acquire); }
    void Advance(double seconds) { m_Now.store(Now() + seconds, std::memory_order_release); }

private:
    std::atomic<double> m_Now{1000.0};
};

class ScopedManualClock
{
public:
    ScopedManualClock() : m_Clock(std::make_shared<ManualClock>()), m_Previous(SetCurrentClock(m_Clock)) {}
    ~ScopedManualClock() { SetCurrentClock(m_Previous); }
    ScopedManualClock(const ScopedManualClock&) = delete;
    ScopedManualClock& operator=(const ScopedManualClock&) = delete;
    ManualClock& operator*() const { return *m_Clock; }
    ManualClock* operator->() const { return m_Clock.get(); }

private:
    std::shared_ptr<ManualClock> m_Clock;
    std::shared_ptr<Clock> m_Previous;
};
}
