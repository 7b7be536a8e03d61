#pragma once
// The main thread's run loop as the host layer uses it: work posted for the
// next turn, work posted after a delay, display links that fire on their
// own schedule, and one non-blocking turn (RunOnce) that runs whatever is
// due. There is no window system here: the host application (or a test)
// turns the loop itself.
//
// Time comes from the loop's clock: the steady clock by default; tests
// install a clock they move themselves (SetClock), so nothing waits on the
// machine's time.
//
// Threads: every member runs on the loop's thread (the main thread), except
// Post, which any thread may call (a lock guards the queue). Work runs on
// the loop's thread, never inside Post.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

namespace uikit
{
class DisplayLink;

class RunLoop
{
public:
    // The process's main run loop.
    static RunLoop& Main();

    RunLoop();
    ~RunLoop();
    RunLoop(const RunLoop&) = delete;
    RunLoop& operator=(const RunLoop&) = delete;

    // Runs `work` in a later turn, after the current call has returned.
    void Post(std::function<void()> work);
    // Runs `work` in the first turn at least `seconds` after now.
    void PostAfter(double seconds, std::function<void()> work);

    // One turn without waiting: the work that was due when the turn began,
    // in the order it was posted (work posted meanwhile waits for the next
    // turn), then every display link whose time has come. Returns how many
    // items and ticks ran.
    size_t RunOnce();
    // Turns until nothing is due or `maxTurns` turns have run.
    size_t RunUntilIdle(int maxTurns = 64);

    // Seconds on the loop's clock.
    double Now() const;
    // Replaces the clock (null: the steady clock again).
    void SetClock(std::function<double()> clock);

    // Items waiting, due or not.
    size_t PendingCount() const;
    // Drops every pending item and forgets every display link (tests).
    void Reset();

private:
    friend class DisplayLink;
    void AddDisplayLink(DisplayLink* link);
    void RemoveDisplayLink(DisplayLink* link);

    struct Item
    {
        double due;
        uint64_t order;
        std::function<void()> work;
    };
    mutable std::mutex m_Lock;
    std::vector<Item> m_Items;
    uint64_t m_NextOrder = 0;
    std::function<double()> m_Clock;
    std::vector<DisplayLink*> m_Links;
};
} // namespace uikit
